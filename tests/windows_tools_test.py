#!/usr/bin/env python3
"""kzm-host.exe and kzm-sim.exe under Wine over COM ports, against the Linux
tools of the same tree.

Wine maps COMn to whatever $WINEPREFIX/dosdevices/comn links to: here a
pseudo-terminal, served by the Linux kzm-sim, or one end of a socat
null-modem pair whose other end the Linux kzm-host opens. Nothing here uses
the modem lines, which a pseudo-terminal does not have.

  windows_tools_test.py CASE --bin DIR --linux-build DIR --com N
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

STARTUP_S = 30  # Wine's first start of a program in a prefix is slow
SERIALCOMM = r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM"
USB_DEVICES = r"HKLM\SYSTEM\CurrentControlSet\Enum\USB\VID_0403&PID_6001"
PORTS_CLASS = "{4d36e978-e325-11ce-bfc1-08002be10318}"


class Failure(Exception):
    def __init__(self, message, *outputs):
        super().__init__(message + "".join("\n--- output:\n" + o for o in outputs))


def check(condition, message, *outputs):
    if not condition:
        raise Failure(message, *outputs)


def run(command, timeout=STARTUP_S, stdin=subprocess.DEVNULL):
    try:
        done = subprocess.run(command, stdin=stdin, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired as expired:
        raise Failure(f"{command} did not end within {timeout} s", (expired.stdout or b"").decode("utf-8", "replace"),
                      (expired.stderr or b"").decode("utf-8", "replace"))
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def wait_for_line(process, text, timeout=STARTUP_S):
    """Reads the process's output until a line holds `text`; returns all read."""
    seen = ""
    until = time.monotonic() + timeout
    while time.monotonic() < until:
        line = process.stdout.readline().decode("utf-8")
        if not line:
            break
        seen += line
        if text in line:
            return seen
    raise Failure(f"no line with {text!r} from {process.args[:2]}\n--- output:\n{seen}")


def stop(process, sig=signal.SIGINT, timeout=STARTUP_S):
    process.send_signal(sig)
    out, err = process.communicate(timeout=timeout)
    return process.returncode, out.decode("utf-8"), err.decode("utf-8")


class Setup:
    def __init__(self, args, scratch):
        self.args = args
        self.scratch = scratch
        self.com = f"COM{args.com}"
        self.dosdevice = os.path.join(os.environ["WINEPREFIX"], "dosdevices", f"com{args.com}")
        self.processes = []

    def exe(self, tool):
        return ["wine", os.path.join(self.args.bin, tool + ".exe")]

    def linux(self, tool):
        # tools/sim/kzm-sim, tools/host/kzm-host
        return [os.path.join(self.args.linux_build, "tools", tool.split("-")[1], tool)]

    def map_com(self, tty):
        if os.path.lexists(self.dosdevice):
            os.remove(self.dosdevice)
        os.symlink(os.path.realpath(tty), self.dosdevice)

    def start(self, command):
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        self.processes.append(process)
        return process

    def linux_sim(self, pacing=True, baud=115200):
        """The Linux simulator on a new pseudo-terminal, mapped as the COM port.

        Paced as on a wire unless told otherwise: unpaced, it is a virtual
        pair without baud-rate emulation, whose replies come sooner than
        their wire time."""
        link = os.path.join(self.scratch, "line")
        sim = self.start(self.linux("kzm-sim") + ["--link", link, "--animate", "--baud", str(baud)]
                         + (["--pacing"] if pacing else []))
        wait_for_line(sim, "linked")
        self.map_com(link)
        return sim

    def null_modem(self):
        """A socat pair: one end mapped as the COM port, the other's path returned."""
        windows_end = os.path.join(self.scratch, "windows-end")
        linux_end = os.path.join(self.scratch, "linux-end")
        self.start(["socat", f"pty,raw,echo=0,link={windows_end}", f"pty,raw,echo=0,link={linux_end}"])
        until = time.monotonic() + 10
        while not (os.path.exists(windows_end) and os.path.exists(linux_end)):
            check(time.monotonic() < until, "socat made no pseudo-terminal pair")
            time.sleep(0.05)
        self.map_com(windows_end)
        return linux_end

    def register_usb_adapter(self):
        """The COM port as Windows registers a USB adapter: its COM name
        under HARDWARE\\DEVICEMAP\\SERIALCOMM (named after its kernel device),
        and a device of the "Ports (COM & LPT)" class with its friendly name,
        maker and port name."""
        self.registered = [(SERIALCOMM, f"\\Device\\KzmTest{self.args.com}"),
                           (f"{USB_DEVICES}\\KZMTEST{self.args.com}", None)]
        device = self.registered[1][0]
        for key, name, value in ((SERIALCOMM, self.registered[0][1], self.com),
                                 (device, "ClassGUID", PORTS_CLASS),
                                 (device, "FriendlyName", f"USB Serial Port ({self.com})"),
                                 (device, "Mfg", "FTDI"),
                                 (device + "\\Device Parameters", "PortName", self.com)):
            status, out, err = run(["wine", "reg", "add", key, "/v", name, "/d", value, "/f"])
            check(status == 0, f"cannot set {key}\\{name}", out, err)

    def close(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        if os.path.lexists(self.dosdevice):
            os.remove(self.dosdevice)
        for key, name in getattr(self, "registered", []):
            run(["wine", "reg", "delete", key] + (["/v", name] if name else []) + ["/f"])


def host_reads_and_writes_a_linux_sim(setup):
    setup.linux_sim()
    status, out, err = run(setup.exe("kzm-host") + ["write", "D5=1234", "M22=1", "--port", setup.com])
    check(status == 0 and "D5=1234  acknowledged" in out, "write over the COM port failed", out, err)
    # The \\.\COMn form, which ports from COM10 up need in Windows' own calls.
    status, out, err = run(setup.exe("kzm-host") + ["read", "D5", "M20:4", "--port", "\\\\.\\" + setup.com])
    check(status == 0, "read failed", out, err)
    lines = [line.split() for line in out.splitlines()]
    check(["D5", "1234"] in lines, "read did not give the simulator's D5", out)
    check(["M20:4", "0", "0", "1", "0"] in lines, "read did not give M22", out)
    status, out, err = run(setup.exe("kzm-host") + ["watch", "D0", "--scans", "5", "--summary", "--port", setup.com])
    check(status == 0 and "summary scans=5 passes=5" in out and "abandoned=0" in out,
          "watch over the COM port did not finish cleanly", out, err)


def host_keeps_its_rate_on_a_pair_without_wire_time(setup):
    # A virtual COM pair carries bytes at once: its replies, quicker than the
    # wire at 9600, are answers like any other, not leftovers.
    scans = {}
    for pacing in (True, False):
        sim = setup.linux_sim(pacing=pacing, baud=9600)
        status, out, err = run(setup.exe("kzm-host") + ["watch", "D0", "D100:4", "M0:8", "32CV200", "--baud", "9600",
                                                         "--seconds", "3", "--summary", "--port", setup.com])
        check(status == 0 and "abandoned=0" in out, f"watch (pacing {pacing}) gave up requests", out, err)
        found = re.search(r"summary scans=(\d+)", out)
        check(found is not None, "no summary", out, err)
        scans[pacing] = int(found.group(1))
        sim.kill()
        sim.wait()
    check(scans[False] >= 0.8 * scans[True], f"unpaced {scans[False]} scans against {scans[True]} paced")


def host_watch_ends_cleanly_on_ctrl_c(setup):
    setup.linux_sim()
    watch = setup.start(setup.exe("kzm-host") + ["watch", "D0", "--port", setup.com])
    wait_for_line(watch, "D0")
    status, out, err = stop(watch)
    check(status == 130, f"Ctrl-C gave exit status {status}, not 130", out, err)
    check("summary scans=" in out, "no summary after Ctrl-C", out, err)


def sim_serves_a_linux_host(setup):
    linux_end = setup.null_modem()
    preset = os.path.join(setup.scratch, "plant.txt")
    saved = os.path.join(setup.scratch, "saved.txt")
    with open(preset, "w") as f:
        f.write("D100=1234\nM5=1\n32CV200=70000\n")
    sim = setup.start(setup.exe("kzm-sim") + ["--device", setup.com, "--load", preset, "--save", saved])
    wait_for_line(sim, f"serving on {setup.com}")
    host = setup.linux("kzm-host")
    status, out, err = run(host + ["read", "D100", "M5", "32CV200", "--port", linux_end])
    lines = [line.split() for line in out.splitlines()]
    check(status == 0 and ["D100", "1234"] in lines and ["M5", "1"] in lines and ["32CV200", "70000"] in lines,
          "the Linux host did not read the preset values", out, err)
    status, out, err = run(host + ["write", "D7=42", "--port", linux_end])
    check(status == 0 and "acknowledged" in out, "write to kzm-sim.exe failed", out, err)
    status, out, err = run(host + ["watch", "D7", "--scans", "5", "--summary", "--port", linux_end])
    # A reply may come late under a loaded Wine (retried, counted); none may
    # be given up.
    check(status == 0 and "abandoned=0" in out, "watch against kzm-sim.exe gave up requests", out, err)
    status, out, err = stop(sim)
    check(status == 130, f"kzm-sim.exe ended with {status} on Ctrl-C, not 130", out, err)
    check("kzm-sim: served " in err and "rejected 0, injected 0 faults" in err,
          "kzm-sim.exe's summary is missing or wrong", out, err)
    with open(saved) as f:
        memory = f.read().split()
    check("D7=42" in memory and "D100=1234" in memory, "--save lacks the written or preset values", " ".join(memory))


def host_runs_the_built_in_simulator(setup):
    # No COM port at all: the in-memory line in front of the simulator.
    status, out, err = run(setup.exe("kzm-host") + ["watch", "D0", "--seconds", "0.5", "--summary"])
    check(status == 0 and "abandoned=0" in out, "watch on the built-in simulator failed", out, err)
    counts = [int(line.split()[1]) for line in out.splitlines() if line.startswith("D0 ")]
    check(counts and counts[-1] > 0, "D0 of the built-in simulator did not count up", out)
    status, out, err = run(setup.exe("kzm-host") + ["write", "D10=77"])
    check(status == 0 and "D10=77  acknowledged" in out, "write on the built-in simulator failed", out, err)


def missing_port_is_named_with_the_fix(setup):
    for command in (setup.exe("kzm-host") + ["read", "D0", "--port", setup.com],
                    setup.exe("kzm-sim") + ["--device", setup.com]):
        status, out, err = run(command)
        check(status == 1, f"{command[1]}: exit status {status} for a missing port, not 1", out, err)
        check(f"cannot open the serial port {setup.com}" in err and "Device Manager" in err,
              "the message does not name the port and where ports are listed", err)


def texts_come_out_as_utf8(setup):
    status, out, err = run(setup.exe("kzm-host") + ["read", "D99999", "--lang", "zh"])
    check(status == 2 and "地址格式" in err, "the Chinese message did not come out as UTF-8", out, err)


def ports_are_listed_with_what_windows_calls_them(setup):
    setup.null_modem()
    setup.register_usb_adapter()
    ports = setup.exe("kzm-host") + ["ports"]

    def listed():
        status, out, err = run(ports)
        check(status == 0, f"kzm-host ports ended with {status}", out, err)
        rows = [line.split(None, 1) for line in out.splitlines()[1:]]
        numbers = [int(name[3:]) for name, _ in rows if name.startswith("COM") and name[3:].isdigit()]
        check(numbers == sorted(numbers), "the COM ports are not in their numbers' order", out)
        mine = [rest for name, rest in rows if name == setup.com]
        check(len(mine) == 1, f"{setup.com} is not listed once", out, err)
        use = next(u for u in ("free", "in use", "-") if mine[0].startswith(u))
        return use, mine[0][len(use):].strip(), out

    use, about, out = listed()
    check(use == "free" and about == f"USB Serial Port ({setup.com}), FTDI",
          "the adapter is not listed free with its friendly name and maker", out)
    # Whether a port is in use is not tested here: Wine lets a second
    # program open a COM port that another holds, which Windows refuses.


def texts_speak_of_com_ports(setup):
    status, sim_help, err = run(setup.exe("kzm-sim") + ["--help"])
    check(status == 0 and "--device port" in sim_help and "COM4" in sim_help, "kzm-sim.exe --help", sim_help, err)
    status, host_help, err = run(setup.exe("kzm-host") + ["--help"])
    check(status == 0 and "--port COMn" in host_help and "kzm-host ports" in host_help, "kzm-host.exe --help",
          host_help, err)
    for text in (sim_help, host_help):
        for linux_term in ("pseudo-terminal", "--link", "/dev/", "SIGUSR1"):
            check(linux_term not in text, f"a Windows help text speaks of {linux_term}", text)
    # Windows has no pseudo-terminal to fall back on: --device is needed.
    status, out, err = run(setup.exe("kzm-sim"))
    check(status == 2 and "--device COM4" in err, f"kzm-sim.exe without --device: status {status}", out, err)


CASES = {f.__name__: f for f in (host_reads_and_writes_a_linux_sim, host_keeps_its_rate_on_a_pair_without_wire_time,
                                 host_watch_ends_cleanly_on_ctrl_c,
                                 sim_serves_a_linux_host, host_runs_the_built_in_simulator,
                                 missing_port_is_named_with_the_fix,
                                 texts_come_out_as_utf8, ports_are_listed_with_what_windows_calls_them,
                                 texts_speak_of_com_ports)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--bin", required=True, help="folder of the .exe tools and their DLLs")
    parser.add_argument("--linux-build", required=True, help="a Linux build folder of this tree")
    parser.add_argument("--com", type=int, required=True, help="COM port number this case may use")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        setup = Setup(args, scratch)
        try:
            CASES[args.case](setup)
        except (Failure, subprocess.TimeoutExpired) as failure:
            print(f"FAILED {args.case}: {failure}", file=sys.stderr)
            return 1
        finally:
            setup.close()
    print(f"ok {args.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
