#!/usr/bin/env python3
"""The historian recipe end to end: the example Node-RED flow, as shipped,
between the gateway on its built-in simulator and InfluxDB.

    historian_test.py GATEWAY FLOW WORK_DIR

mosquitto, influxd and Node-RED (tests/historian/node_modules, installed by
scripts/install-deps) each run on a free local port with their files in
WORK_DIR. The flow is the example file with only its broker's and InfluxDB's
ports changed. The checks:
- every good value the gateway published is in InfluxDB, at its read time,
  and InfluxDB holds no other value;
- a stale value (the gateway publishes all its values stale when it stops)
  is stored as a status point without a value, never as a good reading;
- the flow's inject node sets D200, and the controller then holds it.
Exits 77 (skipped) when a server or Node-RED is not installed.
"""
import ctypes
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.parse
import urllib.request
from datetime import datetime, timezone

HERE = os.path.dirname(os.path.abspath(__file__))
NODE_RED = os.path.join(HERE, "node_modules", "node-red", "red.js")
PREFIX = "plant/line1"  # as the example flow has it
DATABASE = "plant"
READ_ONLY = ["D0", "M8:8"]  # a counter and a running light, in the built-in simulator
WRITABLE = "D200"
SET_VALUE = 1234  # what the flow's inject node sets D200 to
SKIP = 77
NAN_VARIABLE = "D400"
NAN_READING = {"value": None, "status": "ok", "reason": "nan", "ts": "2027-01-01T00:00:00.000Z"}


class Failure(Exception):
    pass


def program(name):
    return shutil.which(name) or shutil.which(name, path="/usr/sbin:/usr/bin")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def wait_for(what, condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.05)
    raise Failure(f"gave up after {seconds} s waiting for {what}")


PR_SET_PDEATHSIG = 1


def die_with_the_test():
    """In a server, before it runs: the kernel ends it when the test dies,
    even by SIGKILL (a CTest timeout), so no server outlives its test."""
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class Servers:
    """The processes started, each stopped whatever happens."""

    def __init__(self, work):
        self.work = work
        self.processes = []

    def start(self, name, argv, **kwargs):
        log = open(os.path.join(self.work, name + ".log"), "w")
        process = subprocess.Popen(argv, stdout=kwargs.pop("stdout", log), stderr=log,
                                   stdin=subprocess.DEVNULL, preexec_fn=die_with_the_test, **kwargs)
        self.processes.append((name, process))
        return process

    def log(self, name):
        with open(os.path.join(self.work, name + ".log")) as f:
            return f.read()

    def stop_all(self):
        for _, process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
        for _, process in self.processes:
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def start_listening(self, name, make_argv):
        """Starts a server on a free port, again on another one when
        someone took it first; returns the port."""
        for _ in range(3):
            port = free_port()
            process = self.start(name, make_argv(port))
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and process.poll() is None and not listening(port):
                time.sleep(0.05)
            if process.poll() is None and listening(port):
                return port
            process.kill()
            process.wait()
        raise Failure(f"{name} did not start:\n{self.log(name)}")


def start_broker(servers):
    def argv(port):
        config = os.path.join(servers.work, "mosquitto.conf")
        with open(config, "w") as f:
            f.write(f"listener {port} 127.0.0.1\npersistence false\nallow_anonymous true\n"
                    "log_dest stderr\nlog_type all\n" + ("user root\n" if os.geteuid() == 0 else ""))
        return [program("mosquitto"), "-c", config]
    return servers.start_listening("mosquitto", argv)


def start_influxd(servers):
    data = os.path.join(servers.work, "influxdb")

    def argv(port):
        rpc = free_port()  # its backup service's, which the test does not use
        config = os.path.join(servers.work, "influxdb.conf")
        with open(config, "w") as f:
            f.write(f'reporting-disabled = true\nbind-address = "127.0.0.1:{rpc}"\n'
                    f'[meta]\n  dir = "{data}/meta"\n'
                    f'[data]\n  dir = "{data}/data"\n  wal-dir = "{data}/wal"\n  query-log-enabled = false\n'
                    f'[monitor]\n  store-enabled = false\n'
                    f'[http]\n  bind-address = "127.0.0.1:{port}"\n  log-enabled = false\n')
        return [program("influxd"), "-config", config]
    return servers.start_listening("influxd", argv)


def influx(port, query, method="GET"):
    parameters = urllib.parse.urlencode({"q": query, "db": DATABASE, "epoch": "ms"})
    url = f"http://127.0.0.1:{port}/query"
    request = (urllib.request.Request(f"{url}?{parameters}") if method == "GET"
               else urllib.request.Request(url, data=parameters.encode(), method="POST"))
    with urllib.request.urlopen(request, timeout=10) as reply:
        answer = json.load(reply)
    for result in answer.get("results", []):
        if "error" in result:
            raise Failure(f"InfluxDB: {query}: {result['error']}")
    return answer


def influx_rows(port, query):
    """{measurement: [row as a dict, ...]} of a SELECT."""
    rows = {}
    for result in influx(port, query)["results"]:
        for series in result.get("series", []):
            rows[series["name"]] = [dict(zip(series["columns"], values)) for values in series["values"]]
    return rows


def flow_for_test(flow_file, broker_port, influx_port, work):
    """The example flow with the two ports of this test; exactly one broker
    and one InfluxDB server in it, as the README tells to edit."""
    with open(flow_file) as f:
        flow = json.load(f)
    brokers = [node for node in flow if node["type"] == "mqtt-broker"]
    servers = [node for node in flow if node["type"] == "influxdb"]
    injects = [node for node in flow if node["type"] == "inject"]
    if len(brokers) != 1 or len(servers) != 1 or len(injects) != 1:
        raise Failure(f"{flow_file}: wants one mqtt-broker, one influxdb and one inject node")
    brokers[0]["broker"], brokers[0]["port"] = "127.0.0.1", str(broker_port)
    servers[0]["hostname"], servers[0]["port"] = "127.0.0.1", str(influx_port)
    if servers[0]["database"] != DATABASE:
        raise Failure(f"{flow_file}: the InfluxDB database is not {DATABASE}")
    path = os.path.join(work, "flow.json")
    with open(path, "w") as f:
        json.dump(flow, f)
    return path, injects[0]["id"]


class Recorder:
    """Every message below the prefix, as a subscriber beside the flow sees it."""

    def __init__(self, servers, broker_port):
        self.messages = []  # (topic, payload text)
        self.lock = threading.Lock()
        self.process = servers.start(
            "recorder", [program("mosquitto_sub"), "-p", str(broker_port), "-h", "127.0.0.1",
                         "-i", "kzm-test-recorder", "-q", "1", "-v", "-t", PREFIX + "/#"],
            stdout=subprocess.PIPE, text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            topic, _, payload = line.rstrip("\n").partition(" ")
            with self.lock:
                self.messages.append((topic, payload))

    def values(self):
        """(variable, reading) of every JSON value message."""
        with self.lock:
            messages = list(self.messages)
        found = []
        for topic, payload in messages:
            rest = topic[len(PREFIX) + 1:]
            if "/" not in rest:
                found.append((rest, json.loads(payload)))
        return found

    def payloads(self, topic):
        with self.lock:
            return [payload for t, payload in self.messages if t == topic]


def subscribed(servers, topic_filter):
    return f"\t{topic_filter} (QoS" in servers.log("mosquitto")


def epoch_ms(ts):
    return round(datetime.strptime(ts, "%Y-%m-%dT%H:%M:%S.%f%z").timestamp() * 1000)


def iso(ms):
    return datetime.fromtimestamp(ms / 1000, timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"


def compare(published, rows):
    """Prints InfluxDB's rows beside the gateway's messages; raises at the
    first difference."""
    print(f"{'measurement':11} {'time':24}  {'gateway published':30}  InfluxDB returns")
    for variable in sorted(published):
        good = published[variable]["good"]
        stored_good, stored_other = {}, []
        for row in rows.get(variable, []):
            if row.get("line") != PREFIX:
                raise Failure(f"{variable}: stored with line {row.get('line')!r}")
            if row["value"] is None:
                stored_other.append(row)
            elif row["status"] != "ok":
                raise Failure(f"{variable}: a value stored as good from a {row['status']} message: {row}")
            else:
                stored_good[row["time"]] = row["value"]
        for t in sorted(set(good) | set(stored_good)):
            shown = json.dumps({"value": good[t], "status": "ok"}) if t in good else "-"
            returned = json.dumps({"value": stored_good[t], "status": "ok"}) if t in stored_good else "-"
            print(f"{variable:11} {iso(t):24}  {shown:30}  {returned}")
        for row in stored_other:
            returned = {k: row[k] for k in ("value", "status", "reason") if row.get(k) is not None or k == "value"}
            print(f"{variable:11} {iso(row['time']):24}  {'(not good; time it arrived)':30}  {json.dumps(returned)}")
        if stored_good != good:
            raise Failure(f"{variable}: InfluxDB's values are not the readings the gateway published")
        if sorted((r["status"], r["reason"]) for r in stored_other) != sorted(published[variable]["other"]):
            raise Failure(f"{variable}: the stale, failed or NaN messages are not stored as such")


def run(gateway, flow_file, work):
    for name in ("mosquitto", "mosquitto_sub", "influxd", "node"):
        if not program(name):
            print(f"{name} is not installed (scripts/install-deps installs it)")
            return SKIP
    if not os.path.exists(NODE_RED) or not os.path.isdir(os.path.join(HERE, "node_modules", "node-red-contrib-influxdb")):
        print("Node-RED is not installed in tests/historian (scripts/install-deps installs it)")
        return SKIP
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    servers = Servers(work)
    try:
        broker = start_broker(servers)
        influx_port = start_influxd(servers)
        influx(influx_port, f"CREATE DATABASE {DATABASE}", method="POST")
        recorder = Recorder(servers, broker)
        wait_for("the recorder's subscription", lambda: subscribed(servers, PREFIX + "/#"), 10)

        flow, inject_id = flow_for_test(flow_file, broker, influx_port, work)
        started = time.monotonic()
        node_red_port = servers.start_listening("node-red", lambda port: [
            program("node"), NODE_RED, "--settings", os.path.join(HERE, "settings.js"),
            "--userDir", os.path.join(work, "node-red"), "--port", str(port), flow])
        wait_for("Node-RED's subscriptions", lambda: subscribed(servers, PREFIX + "/+")
                 and subscribed(servers, PREFIX + "/+/result"), 30)
        print(f"Node-RED up and subscribed in {time.monotonic() - started:.1f} s")

        gateway_process = servers.start("gateway", [
            gateway, "--broker", f"127.0.0.1:{broker}", "--prefix", PREFIX, "--qos", "1",
            "--publish", *READ_ONLY, "--writable", WRITABLE])
        # The counter in D0 moves every 100 ms: a few dozen readings.
        wait_for("30 readings of D0", lambda: sum(1 for v, r in recorder.values()
                                                  if v == "D0" and r["status"] == "ok") >= 30, 30)

        # The set, as an engineer presses the inject node's button.
        urllib.request.urlopen(urllib.request.Request(
            f"http://127.0.0.1:{node_red_port}/inject/{inject_id}", method="POST"), timeout=10).close()
        result = wait_for("the set's result", lambda: recorder.payloads(f"{PREFIX}/D200/result"), 10)
        if json.loads(result[0]).get("result") != "acknowledged":
            raise Failure(f"the set from the flow: {result[0]}")
        wait_for(f"D200 reading {SET_VALUE}", lambda: any(
            v == "D200" and r["status"] == "ok" and r["value"] == SET_VALUE for v, r in recorder.values()), 10)

        # What the gateway publishes for a float whose bits are NaN, from
        # a variable of its own.
        subprocess.run([program("mosquitto_pub"), "-p", str(broker), "-h", "127.0.0.1", "-q", "1",
                        "-t", f"{PREFIX}/{NAN_VARIABLE}", "-m", json.dumps(NAN_READING)], check=True, timeout=10)
        gateway_process.send_signal(signal.SIGTERM)
        gateway_process.wait(20)
        gateway_variables = {v for v, _ in recorder.values()} - {NAN_VARIABLE}
        wait_for("every variable published stale", lambda: {
            v for v, r in recorder.values() if r["status"] == "stale"} == gateway_variables, 10)
        wait_for("the NaN reading", lambda: any(v == NAN_VARIABLE for v, _ in recorder.values()), 10)

        published = {}  # variable: {"good": {read time in ms: value}, "other": [(status, reason)]}
        for variable, reading in recorder.values():
            entry = published.setdefault(variable, {"good": {}, "other": []})
            if reading["status"] == "ok" and reading["value"] is not None:
                entry["good"][epoch_ms(reading["ts"])] = reading["value"]
            else:
                entry["other"].append((reading["status"], reading.get("reason")))
        point_count = sum(len(e["good"]) + len(e["other"]) for e in published.values())

        def stored():
            rows = influx_rows(influx_port, "SELECT * FROM /.*/")
            return rows if sum(len(r) for r in rows.values()) >= point_count else None
        try:
            rows = wait_for(f"InfluxDB to hold {point_count} points", stored, 20)
        except Failure:
            print("InfluxDB holds:", json.dumps(influx_rows(influx_port, "SELECT * FROM /.*/"), indent=1))
            print("Node-RED's log:\n" + servers.log("node-red"))
            raise
        compare(published, rows)
        if sorted(rows) != sorted(published):
            raise Failure(f"InfluxDB's measurements {sorted(rows)}, the gateway's variables {sorted(published)}")
        counts = list(published["D0"]["good"].values())
        if len(counts) < 30 or any(b <= a for a, b in zip(counts, counts[1:])):
            raise Failure(f"D0 does not count up: {counts}")
        d200 = published["D200"]["good"]
        if d200[max(d200)] != SET_VALUE:
            raise Failure("D200's last reading is not the value set from the flow")
        return 0
    finally:
        servers.stop_all()


def main():
    if len(sys.argv) != 4:
        print("usage: historian_test.py GATEWAY FLOW WORK_DIR", file=sys.stderr)
        return 2
    # Stopped from outside: the servers are stopped on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    try:
        return run(*sys.argv[1:])
    except (Failure, OSError, subprocess.SubprocessError) as problem:
        print(f"FAILED: {problem}\n(the servers' logs are in {sys.argv[3]})")
        return 1


if __name__ == "__main__":
    sys.exit(main())
