#!/usr/bin/env python3
"""A TCP relay on 127.0.0.1 that adds a fixed delay each way, for benchmarks.

    latency-relay.py LISTEN_PORT TARGET_PORT [ONE_WAY_MS]   (default 20)

Every chunk is passed on ONE_WAY_MS after it arrived, in order, with no
bandwidth limit. A new connection also pays one round trip for its set-up:
the client's first bytes reach the server no sooner than 3 x ONE_WAY_MS
after the accept, as they would after a real handshake.
"""
import asyncio
import sys


async def pump(reader, writer, delay, not_before, loop):
    queue = asyncio.Queue()

    async def send():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                break
            writer.write(data)
            await writer.drain()
        try:
            writer.write_eof()
        except (OSError, RuntimeError):
            pass

    sender = asyncio.ensure_future(send())
    try:
        while True:
            data = await reader.read(65536)
            due = max(loop.time() + delay, not_before)
            if not data:
                await queue.put((due, None))
                break
            await queue.put((due, data))
        await sender
    except (ConnectionError, OSError):
        sender.cancel()
    finally:
        writer.close()


async def main():
    listen_port = int(sys.argv[1])
    target_port = int(sys.argv[2])
    delay = (int(sys.argv[3]) if len(sys.argv) > 3 else 20) / 1000.0
    loop = asyncio.get_running_loop()

    async def handle(client_reader, client_writer):
        accepted = loop.time()
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(
            pump(client_reader, server_writer, delay, accepted + 3 * delay, loop),
            pump(server_reader, client_writer, delay, 0.0, loop),
            return_exceptions=True)

    server = await asyncio.start_server(handle, "127.0.0.1", listen_port, backlog=128)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
