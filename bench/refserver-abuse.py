#!/usr/bin/env python3
"""Figures for the reference server under clients that do not play fair.

    bench/refserver-abuse.py REFSERVER [--body-mb 300] [--bodies 5]
                             [--slow 260] [--seconds 20]

Starts REFSERVER on 127.0.0.1 with a small tree and measures:
  1. --bodies clients sending chunked bodies of up to --body-mb MiB each to
     the data form at once: how much each got in before the server stopped
     taking bytes, the answers, and the server's peak memory (VmHWM);
  2. --slow clients sending one header byte a second for --seconds, while a
     normal client asks for a file every half second: how many normal
     requests were answered, and their slowest and median times.
Every loop is bounded; nothing here is a pass/fail test.
"""
import argparse
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def peak_memory_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def chunked_body(port, megabytes, result, index):
    chunk = b"10000\r\n" + b"A" * 0x10000 + b"\r\n"
    sent = 0
    answer = b""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
            s.sendall(b"POST /account/data.php HTTP/1.1\r\nHost: x\r\n"
                      b"Transfer-Encoding: chunked\r\n\r\n")
            for _ in range(megabytes * 16):
                try:
                    s.sendall(chunk)
                except OSError:
                    break
                sent += len(chunk)
            else:
                s.sendall(b"0\r\n\r\n")
            try:
                answer = s.recv(100)
            except OSError:
                pass
    except OSError as error:
        answer = str(error).encode()
    result[index] = (sent, answer.split(b"\r\n")[0].decode(errors="replace"))


def slow_client(port, seconds, stop):
    request = b"GET /a.txt HTTP/1.1\r\nHost: x\r\nX-Pad: " + b"a" * 4000 + b"\r\n\r\n"
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=5)
    except OSError:
        return
    with s:
        for i in range(min(seconds, len(request))):
            if stop.is_set():
                return
            try:
                s.sendall(request[i:i + 1])
            except OSError:
                return
            stop.wait(1.0)


def normal_requests(port, seconds, times, failures):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        start = time.monotonic()
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
                s.settimeout(10)
                s.sendall(b"GET /a.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                data = b""
                while True:
                    piece = s.recv(4096)
                    if not piece:
                        break
                    data += piece
            if data.startswith(b"HTTP/1.1 200"):
                times.append(time.monotonic() - start)
            else:
                failures.append("answer " + data[:30].decode(errors="replace"))
        except OSError as error:
            failures.append(str(error))
        time.sleep(0.5)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("refserver")
    parser.add_argument("--body-mb", type=int, default=300)
    parser.add_argument("--bodies", type=int, default=5)
    parser.add_argument("--slow", type=int, default=260)
    parser.add_argument("--seconds", type=int, default=20)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as work:
        os.makedirs(os.path.join(work, "tree"))
        with open(os.path.join(work, "tree", "a.txt"), "w") as f:
            f.write("hello")
        port_file = os.path.join(work, "port")
        server = subprocess.Popen([args.refserver, "serve", "--root", os.path.join(work, "tree"),
                                   "--port-file", port_file, "--db",
                                   os.path.join(work, "accounts.sqlite")],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            for _ in range(200):
                if os.path.exists(port_file) and open(port_file).read().strip():
                    break
                time.sleep(0.05)
            port = int(open(port_file).read().strip())

            result = [None] * args.bodies
            threads = [threading.Thread(target=chunked_body, args=(port, args.body_mb, result, i))
                       for i in range(args.bodies)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            print(f"chunked bodies: {args.bodies} x up to {args.body_mb} MiB")
            for sent, answer in result:
                print(f"  taken {sent / 2**20:8.1f} MiB, answer: {answer}")
            print(f"  server peak memory: {peak_memory_kib(server.pid) / 1024:.0f} MiB")

            stop = threading.Event()
            slow = [threading.Thread(target=slow_client, args=(port, args.seconds, stop))
                    for _ in range(args.slow)]
            for t in slow:
                t.start()
            time.sleep(1)
            times, failures = [], []
            normal_requests(port, args.seconds - 2, times, failures)
            stop.set()
            for t in slow:
                t.join()
            print(f"slow headers: {args.slow} clients, one byte a second, {args.seconds} s")
            if times:
                print(f"  normal requests answered: {len(times)}, failed: {len(failures)}, "
                      f"slowest {max(times):.2f} s, median {statistics.median(times):.3f} s")
            else:
                print(f"  normal requests answered: 0, failed: {len(failures)}"
                      + (f" ({failures[0]})" if failures else ""))
        finally:
            server.terminate()
            try:
                server.wait(timeout=30)
            except subprocess.TimeoutExpired:
                server.kill()
    return 0


if __name__ == "__main__":
    sys.exit(main())
