#!/usr/bin/env python3
"""A broker that misbehaves in one way, for the gateway's tests: it accepts
every connection and answers it with the malformed packet of one case.

    badbroker.py PORT CASE

Each connection is one line on standard output: "connection N at T" (T in
seconds since the start), so that a test sees the client come back and
how long it waited between tries.
"""
import socket
import sys
import threading
import time

CONNACK_OK = bytes([0x20, 0x03, 0x00, 0x00, 0x00])  # MQTT 5, no properties


def varint(n):
    out = bytearray()
    while True:
        byte, n = n % 128, n // 128
        out.append(byte | (0x80 if n else 0))
        if not n:
            return bytes(out)


def publish(topic, payload, qos=0, packet_id=1):
    body = len(topic).to_bytes(2, "big") + topic
    if qos:
        body += packet_id.to_bytes(2, "big")
    body += b"\x00" + payload  # no properties
    return bytes([0x30 | (qos << 1)]) + varint(len(body)) + body


def read_packet(conn):
    """One whole packet, or None once the client is gone."""
    header = conn.recv(1)
    if not header:
        return None
    length, shift = 0, 0
    while True:
        byte = conn.recv(1)
        if not byte:
            return None
        length += (byte[0] & 0x7F) << shift
        shift += 7
        if not byte[0] & 0x80:
            break
    body = b""
    while len(body) < length:
        chunk = conn.recv(length - len(body))
        if not chunk:
            return None
        body += chunk
    return header[0], body


# What each case sends once the client's CONNECT has come.
CASES = {
    # Property 255 (a variable byte integer: 0xFF 0x01) in the CONNACK.
    "connack-unknown-property": [bytes([0x20, 0x05, 0x00, 0x00, 0x02, 0xFF, 0x01])],
    "topic-not-utf8": [CONNACK_OK, publish(b"plant/line1/\xff\xfe/set", b"1")],
    "five-byte-length": [CONNACK_OK, bytes([0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F])],
    # 268,435,455 bytes announced, a few sent, the rest never.
    "claimed-body-never-sent": [CONNACK_OK, bytes([0x30, 0xFF, 0xFF, 0xFF, 0x7F]) + b"\x00\x05plant"],
    "qos2-repeated-packet-id": [CONNACK_OK] + [publish(b"plant/line1/D200/set", b"1", qos=2, packet_id=7)] * 500,
}


def serve(conn, number, started, case):
    print("connection %d at %.2f" % (number, time.monotonic() - started), flush=True)
    with conn:
        try:
            packet = read_packet(conn)
            if packet is None or packet[0] >> 4 != 1:
                return
            for data in CASES[case]:
                conn.sendall(data)
            # Then only listen, until the client gives up on us.
            while read_packet(conn) is not None:
                pass
        except OSError:
            pass


def main():
    port, case = int(sys.argv[1]), sys.argv[2]
    if case not in CASES:
        sys.exit("no case %r; the cases: %s" % (case, ", ".join(CASES)))
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen()
    print("listening on %d" % port, flush=True)
    started = time.monotonic()
    number = 0
    while True:
        conn, _ = listener.accept()
        number += 1
        threading.Thread(target=serve, args=(conn, number, started, case), daemon=True).start()


if __name__ == "__main__":
    main()
