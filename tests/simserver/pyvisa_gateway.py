# Debian's pyvisa-py, an independent VXI-11 client, against k9xx-sim: two
# sessions on the oscilloscope meet its exclusive lock, a device clear
# empties its output, a read with nothing to read times out after its own
# limit, and read_stb shows a rejected command. One line per outcome.
import sys
import time

import pyvisa
from pyvisa import VisaIOError

resource = sys.argv[1] if len(sys.argv) > 1 else "TCPIP::127.0.0.1::gpib0,1::INSTR"
rm = pyvisa.ResourceManager("@py")
a = rm.open_resource(resource)
b = rm.open_resource(resource)
for s in (a, b):
    s.timeout = 5000
    s.read_termination = "\n"
    s.write_termination = ""


def attempt(what, action):
    try:
        action()
        print(what, "ok")
    except VisaIOError as e:
        print(what, e.abbreviation)


a.lock_excl()
attempt("second lock", b.lock_excl)
attempt("second write", lambda: b.write("ID?"))
attempt("first query", lambda: a.query("ID?"))
attempt("second unlock", b.unlock)
a.unlock()
attempt("second write after unlock", lambda: b.write("ID?"))
print("ID", b.read())

a.write("ID?")
a.clear()
a.timeout = 300
start = time.monotonic()
attempt("read after clear", a.read)
elapsed = time.monotonic() - start
print("timed out after its limit", 0.25 < elapsed < 3)

a.write("NOSUCH")
print("STB", a.read_stb())
print("STB", a.read_stb())
a.close()
b.close()
rm.close()
