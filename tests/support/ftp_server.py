#!/usr/bin/python3
"""A private FTP server for the integration tests (pyftpdlib).

usage: ftp_server.py [--no-rename] [--drop-stor-after BYTES] [--keep-stor-bytes BYTES] [--no-delete]
                    [--quote-password] ROOT USER PASSWORD

Listens on a free 127.0.0.1 port and prints "PORT <number>" on stdout once it accepts connections.
--no-rename          RNFR is refused with 502, as by servers that do not rename.
--drop-stor-after N  a STOR that has received more than N bytes loses its data and control
                     connections, as when the network drops in the middle of an upload.
--keep-stor-bytes N  a stored file keeps only its first N bytes, and the STOR is still answered 226.
--no-delete          DELE is refused with 550.
--quote-password     the reply to PASS quotes the password it was given, accepted or not.
"""
import os
import argparse
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("user")
    parser.add_argument("password")
    parser.add_argument("--no-rename", action="store_true")
    parser.add_argument("--drop-stor-after", type=int, default=-1)
    parser.add_argument("--keep-stor-bytes", type=int, default=-1)
    parser.add_argument("--no-delete", action="store_true")
    parser.add_argument("--quote-password", action="store_true")
    args = parser.parse_args()
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")

    class DroppingDTPHandler(DTPHandler):
        def handle_read(self):
            DTPHandler.handle_read(self)
            if 0 <= args.drop_stor_after < self.tot_bytes_received:
                control = self.cmd_channel
                self.close()
                control.close()

        handle_read_event = handle_read

    class Handler(FTPHandler):
        def ftp_RNFR(self, path):
            if args.no_rename:
                self.respond("502 RNFR not implemented.")
                return
            return FTPHandler.ftp_RNFR(self, path)

        def ftp_DELE(self, path):
            if args.no_delete:
                self.respond("550 Permission denied.")
                return
            return FTPHandler.ftp_DELE(self, path)

        def ftp_PASS(self, line):
            if not args.quote_password or self.authenticated or not self.username:
                return FTPHandler.ftp_PASS(self, line)
            if line == args.password and self.username == args.user:
                # Logs in as usual, but says so with the password.
                self.handle_auth_success(args.root, line, "Password %s accepted." % line)
            else:
                self.respond("530 password %s rejected" % line)
                self.username = ""

        def on_file_received(self, file):
            if args.keep_stor_bytes >= 0:
                with open(file, "r+b") as f:
                    f.truncate(args.keep_stor_bytes)

    Handler.authorizer = authorizer
    Handler.banner = "Test FTP server ready."
    Handler.permit_foreign_addresses = False
    if args.drop_stor_after >= 0:
        Handler.dtp_handler = DroppingDTPHandler

    server = FTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    sys.exit(main())
