#!/usr/bin/env python3
"""The Windows installer under Wine: CPack's NSIS package installed silently
into a folder of the test's own, the installed kzm-host.exe run, and the
silent uninstall leaving nothing behind (files, Start-menu entries,
registry keys).

  windows_installer_test.py --build DIR --work DIR
"""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import time

UNINSTALL_WAIT_S = 60  # the uninstaller runs as a copy of itself, in the background

INSTALLED = [
    "bin/Tarvello_Kzm.dll", "bin/Qt5Core.dll", "bin/libstdc++-6.dll", "bin/libgcc_s_dw2-1.dll",
    "bin/libwinpthread-1.dll", "bin/kzm-host.exe", "bin/kzm-sim.exe",
    "include/tarvello_kzm/exports.h",
    "share/doc/tarvello-kzm/html/index.html", "share/doc/tarvello-kzm/html/kzm-host.1.html",
    "share/doc/tarvello-kzm/licenses/qt/LICENSE.LGPL3", "share/doc/tarvello-kzm/LICENSE",
    "Uninstall.exe",
]
MENU_ENTRIES = ["Reference pages.lnk", "Licence notices.lnk", "Tarvello_Kzm console.lnk", "Uninstall.lnk"]
PANEL_INSTALLED = ["bin/kzm-panel.exe", "bin/Qt5Widgets.dll", "bin/Qt5Charts.dll", "bin/platforms/qwindows.dll",
                   "share/tarvello_kzm/translations/kzm_panel_zh_CN.qm"]
PANEL_MENU_ENTRIES = ["kzm-panel.lnk"]
REGISTRY_KEYS = [r"HKLM\Software\Tarvello KZM team\Tarvello_Kzm",
                 r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvello_Kzm"]


class Failure(Exception):
    pass


def run(command, timeout=120):
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def menu_folders():
    programs = os.path.join(os.environ["WINEPREFIX"], "drive_c", "ProgramData", "Microsoft", "Windows",
                            "Start Menu", "Programs")
    return glob.glob(os.path.join(programs, "Tarvello_Kzm*"))


def registry_key_exists(key):
    return run(["wine", "reg", "query", key])[0] == 0


def test(build, work, panel):
    shutil.rmtree(work, ignore_errors=True)
    status, out, err = run(["cpack", "-G", "NSIS", "-B", work], timeout=300)
    installers = glob.glob(os.path.join(work, "*.exe"))
    if status != 0 or len(installers) != 1:
        raise Failure(f"cpack made no installer ({status})\n{out}\n{err}")
    print(f"installer {os.path.basename(installers[0])}: {os.path.getsize(installers[0])} bytes")

    target = os.path.join(work, "programs", "Tarvello_Kzm")
    windows_target = run(["winepath", "-w", target])[1].strip()
    # /D= comes last and unquoted, as NSIS wants it: Wine quotes an argument
    # with a space, so the test's path has none.
    status, out, err = run(["wine", installers[0], "/S", "/D=" + windows_target])
    if status != 0:
        raise Failure(f"silent install ended with {status}\n{out}\n{err}")
    try:
        check_installed(target, panel)
    finally:
        uninstall(target)


def check_installed(target, panel):
    installed = INSTALLED + (PANEL_INSTALLED if panel else [])
    menu_entries = MENU_ENTRIES + (PANEL_MENU_ENTRIES if panel else [])
    missing = [path for path in installed if not os.path.isfile(os.path.join(target, path))]
    if missing:
        raise Failure(f"not installed: {missing}")
    folders = menu_folders()
    if len(folders) != 1 or sorted(os.listdir(folders[0])) != sorted(menu_entries):
        raise Failure(f"Start menu: {[(f, os.listdir(f)) for f in folders]}, expected {menu_entries}")

    status, out, err = run(["wine", os.path.join(target, "bin", "kzm-host.exe"), "--version"])
    if status != 0 or "driver " not in out or "Tarvello_Kzm/bin/Tarvello_Kzm.dll" not in out.replace("\\", "/"):
        raise Failure(f"the installed kzm-host.exe did not load the installed driver ({status})\n{out}\n{err}")
    print(out.strip())


def uninstall(target):
    """The silent uninstall, which must leave nothing; also after a failed
    check, so that the prefix holds no install for the next run."""
    status, out, err = run(["wine", os.path.join(target, "Uninstall.exe"), "/S"])
    if status != 0:
        raise Failure(f"silent uninstall ended with {status}\n{out}\n{err}")
    until = time.monotonic() + UNINSTALL_WAIT_S
    while os.path.exists(target) and time.monotonic() < until:
        time.sleep(0.2)
    if os.path.exists(target):
        left = [os.path.relpath(os.path.join(d, f), target) for d, _, fs in os.walk(target) for f in fs]
        raise Failure(f"the uninstall left {target}: {left}")
    if menu_folders():
        raise Failure(f"the uninstall left the Start-menu folder {menu_folders()}")
    left_keys = [key for key in REGISTRY_KEYS if registry_key_exists(key)]
    if left_keys:
        raise Failure(f"the uninstall left registry keys {left_keys}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--panel", action="store_true", help="the build has kzm-panel.exe")
    args = parser.parse_args()
    os.chdir(args.build)
    try:
        test(args.build, args.work, args.panel)
    except (Failure, subprocess.TimeoutExpired) as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    print("ok installer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
