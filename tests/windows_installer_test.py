#!/usr/bin/env python3
"""The Windows installer under Wine: CPack's NSIS package installed silently
into a folder of the test's own, the installed kzm-host.exe run, the
entries Add/Remove Programs reads, the version resources Explorer shows;
then an upgrade over what looks like an older version, which must stay in
that folder and may put the tools on the PATH; and the silent uninstall
leaving nothing behind (files, Start-menu entries, registry keys, the
PATH entry).

  windows_installer_test.py --build DIR --work DIR --version-info EXE --commit ID [--panel]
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
                   "bin/styles/qwindowsvistastyle.dll", "share/tarvello_kzm/translations/kzm_panel_zh_CN.qm",
                   "share/tarvello_kzm/translations/qtbase_zh_CN.qm"]
PANEL_MENU_ENTRIES = ["kzm-panel.lnk"]
# Ours, each with its description on the Details tab.
OUR_BINARIES = {"bin/Tarvello_Kzm.dll": "Tarvello_Kzm controller communication driver",
                "bin/kzm-host.exe": "Tarvello_Kzm reference host", "bin/kzm-sim.exe": "Tarvello_Kzm controller simulator"}
PANEL_BINARIES = {"bin/kzm-panel.exe": "Tarvello_Kzm operator panel"}
# What a MinGW Qt host ships beside itself; the driver uses these.
HOST_OWN_DLLS = ["Qt5Core.dll", "libstdc++-6.dll", "libgcc_s_dw2-1.dll", "libwinpthread-1.dll"]
HOST_COM = 40  # the windows_tools cases take COM20 and up, one each
VENDOR_KEY = r"HKLM\Software\Tarvello KZM team"
PRODUCT_KEY = VENDOR_KEY + r"\Tarvello_Kzm"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvello_Kzm"
ENVIRONMENT_KEY = r"HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
REGISTRY_KEYS = [PRODUCT_KEY, VENDOR_KEY, UNINSTALL_KEY]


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


def registry_values(key):
    """{name: (type, data)} of the key's values; the default one as ""."""
    status, out, err = run(["wine", "reg", "query", key])
    if status != 0:
        raise Failure(f"no registry key {key}\n{out}\n{err}")
    values = {}
    for line in out.splitlines():
        if line.startswith("    "):
            name, kind, data = (line.strip().split("    ", 2) + ["", ""])[:3]
            values["" if name == "(Default)" else name] = (kind, data.strip())
    return values


def system_path():
    # Value names are case-insensitive: Wine's is PATH, Windows' Path.
    return next(data for name, (_, data) in registry_values(ENVIRONMENT_KEY).items() if name.lower() == "path")


def unix_path(windows_path):
    return run(["winepath", "-u", windows_path])[1].strip()


def show_entries(when):
    print(f"registry {when}:")
    for key in (UNINSTALL_KEY, PRODUCT_KEY):
        print(f"  {key}")
        for name, (kind, data) in sorted(registry_values(key).items()):
            print(f"    {name or '(Default)'} {kind} {data}")


def check_entries(target, windows_target, version):
    """What Add/Remove Programs reads, with the types it reads them as."""
    entry = registry_values(UNINSTALL_KEY)
    expected = {"DisplayName": ("REG_SZ", "Tarvello_Kzm"), "DisplayVersion": ("REG_SZ", version),
                "Publisher": ("REG_SZ", "Tarvello KZM team"), "InstallLocation": ("REG_SZ", windows_target),
                "UninstallString": ("REG_SZ", f'"{windows_target}\\Uninstall.exe"'),
                "NoModify": ("REG_DWORD", "0x1"), "NoRepair": ("REG_DWORD", "0x1")}
    wrong = {name: entry.get(name) for name, value in expected.items() if entry.get(name) != value}
    if wrong:
        raise Failure(f"Add/Remove entries {wrong}, expected {expected}")
    for name in ("DisplayIcon", "URLInfoAbout"):
        kind, path = entry.get(name, ("", ""))
        if kind != "REG_SZ" or not os.path.isfile(unix_path(path)):
            raise Failure(f"{name} names no installed file: {entry.get(name)}")
    kind, size = entry.get("EstimatedSize", ("", "0"))
    installed_kib = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(target) for f in fs) // 1024
    if kind != "REG_DWORD" or abs(int(size, 16) - installed_kib) > installed_kib // 10:
        raise Failure(f"EstimatedSize {entry.get('EstimatedSize')}, the files hold {installed_kib} KiB")
    if registry_values(PRODUCT_KEY).get("") != ("REG_SZ", windows_target):
        raise Failure(f"{PRODUCT_KEY} does not hold the install folder: {registry_values(PRODUCT_KEY)}")


def check_version_resources(target, version_info, commit, panel):
    """Every binary of ours says what it is, its version and its commit."""
    binaries = dict(OUR_BINARIES, **(PANEL_BINARIES if panel else {}))
    for path, description in binaries.items():
        status, out, err = run(["wine", version_info, os.path.join(target, path)])
        fields = dict(line.split(": ", 1) for line in out.splitlines() if ": " in line)
        expected = {"FileDescription": description, "ProductName": "Tarvello_Kzm", "Commit": commit,
                    "ProductVersion": f"1.0.0 (commit {commit})", "File version (numbers)": "1.0.0.0",
                    "OriginalFilename": os.path.basename(path)}
        wrong = {name: fields.get(name) for name, value in expected.items() if fields.get(name) != value}
        if status != 0 or wrong:
            raise Failure(f"{path}: version resource {wrong}, expected {expected}\n{out}\n{err}")
        if path.endswith(".dll"):
            print(f"Details of {path}:\n  " + "\n  ".join(out.strip().splitlines()))


def host_of_its_own(target, work, driver_host, linux_build):
    """A host program in a folder of its own, with its own Qt core DLL and
    C++ runtime (copies of the build's), loads the installed driver by its
    full path and reads D100 from the simulator over a COM port."""
    host = os.path.join(work, "host")
    os.makedirs(host, exist_ok=True)
    build_bin = os.path.dirname(driver_host)
    for name in [os.path.basename(driver_host)] + HOST_OWN_DLLS:
        shutil.copy(os.path.join(build_bin, name), host)
    preset = os.path.join(work, "plant.txt")
    with open(preset, "w") as f:
        f.write("D100=1234\n")
    line = os.path.join(work, "line")
    dosdevice = os.path.join(os.environ["WINEPREFIX"], "dosdevices", f"com{HOST_COM}")
    sim = subprocess.Popen([os.path.join(linux_build, "tools", "sim", "kzm-sim"), "--link", line, "--load", preset,
                            "--pacing"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        until = time.monotonic() + 30
        while not os.path.exists(line):
            if time.monotonic() > until or sim.poll() is not None:
                raise Failure("kzm-sim made no line")
            time.sleep(0.05)
        if os.path.lexists(dosdevice):
            os.remove(dosdevice)
        os.symlink(os.path.realpath(line), dosdevice)
        driver = run(["winepath", "-w", os.path.join(target, "bin", "Tarvello_Kzm.dll")])[1].strip()
        status, out, err = run(["wine", os.path.join(host, os.path.basename(driver_host)), driver, f"COM{HOST_COM}"])
        own_qt = run(["winepath", "-w", os.path.join(host, "Qt5Core.dll")])[1].strip()
        if status != 0 or "D100=1234" not in out:
            raise Failure(f"the host of its own did not read D100 through the installed driver ({status})\n{out}\n{err}")
        if f"Qt core: {own_qt}".lower() not in out.lower():
            raise Failure(f"the driver did not use the host's own Qt core DLL\n{out}")
        print(f"host of its own: {out.strip()}")
    finally:
        sim.kill()
        sim.wait()
        if os.path.lexists(dosdevice):
            os.remove(dosdevice)


def test(build, work, panel, version_info, commit, driver_host, linux_build):
    shutil.rmtree(work, ignore_errors=True)
    status, out, err = run(["cpack", "-G", "NSIS", "-B", work], timeout=300)
    installers = glob.glob(os.path.join(work, "*.exe"))
    if status != 0 or len(installers) != 1:
        raise Failure(f"cpack made no installer ({status})\n{out}\n{err}")
    print(f"installer {os.path.basename(installers[0])}: {os.path.getsize(installers[0])} bytes")

    target = os.path.join(work, "programs", "Tarvello_Kzm")
    windows_target = run(["winepath", "-w", target])[1].strip()
    path_before = system_path()
    # /D= comes last and unquoted, as NSIS wants it: Wine quotes an argument
    # with a space, so the test's path has none.
    status, out, err = run(["wine", installers[0], "/S", "/D=" + windows_target])
    if status != 0:
        raise Failure(f"silent install ended with {status}\n{out}\n{err}")
    try:
        check_installed(target, panel)
        check_entries(target, windows_target, "1.0.0")
        show_entries("after the install")
        check_version_resources(target, version_info, commit, panel)
        if driver_host:
            host_of_its_own(target, work, driver_host, linux_build)
        if system_path() != path_before:
            raise Failure(f"the PATH changed without being asked to: {system_path()}")
        long_path_left_alone(installers[0], path_before)
        upgrade(installers[0], target, windows_target, panel)
    finally:
        uninstall(target)
    if system_path() != path_before:
        raise Failure(f"the uninstall left the PATH {system_path()}, not {path_before}")
    print(f"PATH after the uninstall as before: {path_before}")


def set_system_path(value):
    status, out, err = run(["wine", "reg", "add", ENVIRONMENT_KEY, "/v", "PATH", "/t", "REG_EXPAND_SZ", "/d", value,
                            "/f"])
    if status != 0:
        raise Failure(f"cannot set the PATH\n{out}\n{err}")


def long_path_left_alone(installer, path_before):
    """A PATH longer than the installer's strings hold must not be cut
    short: the installer leaves it as it is."""
    long_path = path_before + "".join(f";C:\\Tools\\Vendor{n:02}\\bin" for n in range(60))
    set_system_path(long_path)
    try:
        status, out, err = run(["wine", installer, "/S", "/ADDTOPATH"])
        if status != 0:
            raise Failure(f"silent install with a long PATH ended with {status}\n{out}\n{err}")
        if system_path() != long_path:
            raise Failure(f"a PATH of {len(long_path)} characters was changed to {len(system_path())}")
        if "AddedToPath" in registry_values(UNINSTALL_KEY):
            raise Failure("AddedToPath is set although the PATH was left alone")
    finally:
        set_system_path(path_before)
    print(f"a PATH of {len(long_path)} characters left as it was")


def upgrade(installer, target, windows_target, panel):
    """As over an older version's install, which kept no InstallLocation:
    the next silent run without /D= must go to the same folder, replace it
    whole and, asked to, put the tools on the PATH."""
    run(["wine", "reg", "add", UNINSTALL_KEY, "/v", "DisplayVersion", "/d", "0.9.0", "/f"])
    run(["wine", "reg", "delete", UNINSTALL_KEY, "/v", "InstallLocation", "/f"])
    status, out, err = run(["wine", installer, "/S", "/ADDTOPATH"])
    if status != 0:
        raise Failure(f"silent upgrade ended with {status}\n{out}\n{err}")
    default_folder = unix_path(r"C:\Program Files\Tarvello_Kzm")
    if os.path.exists(default_folder):
        raise Failure(f"the upgrade installed into {default_folder}, not where the old version was")
    check_installed(target, panel)
    check_entries(target, windows_target, "1.0.0")
    show_entries("after the upgrade of a custom folder")
    entries = system_path().split(";")
    if entries.count(windows_target + "\\bin") != 1:
        raise Failure(f"/ADDTOPATH did not put {windows_target}\\bin on the PATH once: {entries}")
    print(f"PATH after the upgrade: {system_path()}")


def check_installed(target, panel):
    installed = INSTALLED + (PANEL_INSTALLED if panel else [])
    menu_entries = MENU_ENTRIES + (PANEL_MENU_ENTRIES if panel else [])
    missing = [path for path in installed if not os.path.isfile(os.path.join(target, path))]
    if missing:
        raise Failure(f"not installed: {missing}")
    folders = menu_folders()
    if len(folders) != 1 or sorted(os.listdir(folders[0])) != sorted(menu_entries):
        raise Failure(f"Start menu: {[(f, os.listdir(f)) for f in folders]}, expected {menu_entries}")
    # The console puts the tools' folder first on its PATH (a shortcut holds
    # its arguments as UTF-16).
    with open(os.path.join(folders[0], "Tarvello_Kzm console.lnk"), "rb") as f:
        console = f.read()
    bin_folder = run(["winepath", "-w", os.path.join(target, "bin")])[1].strip()
    if f'set "PATH={bin_folder};%PATH%"'.encode("utf-16-le") not in console:
        raise Failure("the console shortcut does not put the tools' folder on its PATH")

    # The installed pages speak of COM ports, not of what only Linux has.
    for page in ("kzm-host.1.html", "kzm-sim.1.html", "kzm-panel.1.html"):
        with open(os.path.join(target, "share", "doc", "tarvello-kzm", "html", page), encoding="utf-8") as f:
            text = f.read()
        linux_terms = [term for term in ("SIGUSR1", "--link", "/dev/tty", "bash-completion") if term in text]
        if linux_terms or "COM" not in text:
            raise Failure(f"the installed {page} speaks of {linux_terms or 'no COM port'}")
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
    parser.add_argument("--version-info", required=True, help="the program that prints a version resource")
    parser.add_argument("--commit", required=True, help="the commit the build says it comes from")
    parser.add_argument("--panel", action="store_true", help="the build has kzm-panel.exe")
    parser.add_argument("--driver-host", help="the host program that loads the installed driver by its path")
    parser.add_argument("--linux-build", help="a Linux build folder of this tree, whose kzm-sim it reads from")
    args = parser.parse_args()
    os.chdir(args.build)
    try:
        test(args.build, args.work, args.panel, args.version_info, args.commit, args.driver_host, args.linux_build)
    except (Failure, subprocess.TimeoutExpired) as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    print("ok installer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
