#!/usr/bin/python3
"""An FTP peer that greets in a chosen hostile way, for the tests of the client's reply limits.

usage: ftp_scripted_peer.py GREETING [VALUE]

GREETING is one of
  lines N         a greeting of N lines: N - 1 continuation lines "220-line i", then "220 ready."
  line-bytes N    a one-line greeting of N bytes before its CR LF ("220 xxx...")
  endless S       continuation lines "220-still greeting" every 10 ms for S seconds, then "220 ready."
  unended N       "220 " and N - 4 bytes without a line end; the connection then stays open, silent
  wide-lines N    like lines, each line 8,000 bytes long
After the greeting: USER is answered 331, PASS 230, QUIT 221 (and the connection closed), anything
else 502. Listens on a free 127.0.0.1 port, serves each connection in its own thread, and prints
"PORT <number>" on stdout once it accepts connections.
"""
import socket
import sys
import threading
import time


def greet(conn, mode, value):
    if mode == "lines":
        for i in range(1, value):
            conn.sendall(b"220-line %d\r\n" % i)
        conn.sendall(b"220 ready.\r\n")
    elif mode == "wide-lines":
        for i in range(1, value):
            conn.sendall(b"220-" + b"w" * 7996 + b"\r\n")
        conn.sendall(b"220 " + b"w" * 7996 + b"\r\n")
    elif mode == "line-bytes":
        conn.sendall(b"220 " + b"x" * (value - 4) + b"\r\n")
    elif mode == "endless":
        end = time.monotonic() + value
        while time.monotonic() < end:
            conn.sendall(b"220-still greeting\r\n")
            time.sleep(0.01)
        conn.sendall(b"220 ready.\r\n")
    elif mode == "unended":
        conn.sendall(b"220 " + b"x" * (value - 4))
        while conn.recv(4096):
            pass
        return False
    return True


def serve(conn, mode, value):
    with conn:
        try:
            if not greet(conn, mode, value):
                return
            pending = b""
            while True:
                data = conn.recv(4096)
                if not data:
                    return
                pending += data
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    word = line.strip().split(b" ")[0].upper()
                    if word == b"USER":
                        conn.sendall(b"331 Password required.\r\n")
                    elif word == b"PASS":
                        conn.sendall(b"230 Logged in.\r\n")
                    elif word == b"QUIT":
                        conn.sendall(b"221 Goodbye.\r\n")
                        return
                    else:
                        conn.sendall(b"502 Command not implemented.\r\n")
        except OSError:
            return  # the client went away


def main():
    mode, value = sys.argv[1], int(sys.argv[2])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, mode, value), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
