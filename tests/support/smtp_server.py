#!/usr/bin/python3
"""A local SMTP server for the mail tests (aiosmtpd).

Every accepted message is written as it arrived (the DATA bytes, dot-unstuffed) to
FOLDER/NNNN.eml, and its envelope to FOLDER/NNNN.env: "MAIL FROM:<addr>" and one "RCPT TO:<addr>"
line per recipient. Prints "READY" on standard output once the port answers and runs until
SIGTERM or SIGINT.

Options:
  --port N            port on 127.0.0.1
  --folder DIR        where messages go
  --user U --password P   offer AUTH LOGIN and require it before MAIL
  --cert FILE --key FILE  offer STARTTLS; AUTH is then only offered after STARTTLS
  --refuse ADDR       answer RCPT TO:<ADDR> with 550 (repeatable)
  --no-auth           list no AUTH in the EHLO reply
"""
import argparse
import asyncio
import os
import signal
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class SavingHandler:
    def __init__(self, folder, refused, offer_auth):
        self.folder = folder
        self.offer_auth = offer_auth
        self.refused = {a.lower() for a in refused}
        self.count = 0
        self.lock = threading.Lock()

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if not self.offer_auth:
            responses = [r for r in responses if not r[4:].startswith("AUTH")]
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.refused:
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            stem = os.path.join(self.folder, "%04d" % self.count)
        data = envelope.original_content
        with open(stem + ".tmp", "wb") as f:
            f.write(data)
        env = "MAIL FROM:<%s>\r\n" % envelope.mail_from
        env += "".join("RCPT TO:<%s>\r\n" % r for r in envelope.rcpt_tos)
        env += "TLS:%s\r\n" % ("yes" if session.ssl else "no")
        login = session.auth_data if session.authenticated else b""
        env += "AUTH:%s\r\n" % (login.decode() if isinstance(login, bytes) else "")
        with open(stem + ".env", "w", newline="") as f:
            f.write(env)
        os.rename(stem + ".tmp", stem + ".eml")
        return "250 Message accepted for delivery"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--refuse", action="append", default=[])
    parser.add_argument("--no-auth", action="store_true")
    args = parser.parse_args()

    handler = SavingHandler(args.folder, args.refuse, not args.no_auth)
    kwargs = {"hostname": "127.0.0.1", "port": args.port, "server_hostname": "mail.test",
              "enable_SMTPUTF8": True}
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
        kwargs["tls_context"] = context
        kwargs["auth_require_tls"] = True
    else:
        kwargs["auth_require_tls"] = False
    if args.user is not None:
        user = args.user.encode()
        password = (args.password or "").encode()

        def authenticator(server, session, envelope, mechanism, auth_data):
            ok = isinstance(auth_data, LoginPassword) and auth_data.login == user \
                and auth_data.password == password
            return AuthResult(success=ok, handled=False, auth_data=auth_data.login if ok else None)

        kwargs["authenticator"] = authenticator
        kwargs["auth_required"] = True
        kwargs["auth_exclude_mechanism"] = ["PLAIN"]

    controller = Controller(handler, ready_timeout=10, **kwargs)
    controller.start()
    print("READY", flush=True)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    while not stop.wait(0.5):
        pass
    controller.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
