# An independent VXI-11 client against k9xx-sim: Debian's pyvisa-py finds
# the gateway through the portmapper, queries the identity, writes a
# message line and reads the status byte.
import sys

import pyvisa

resource = sys.argv[1] if len(sys.argv) > 1 else "TCPIP::127.0.0.1::gpib0,1::INSTR"
rm = pyvisa.ResourceManager("@py")
scope = rm.open_resource(resource)
scope.timeout = 5000
scope.read_termination = "\n"
scope.write_termination = ""
print("ID", scope.query("ID?"))
scope.write('MESS 1:"FROM PYVISA"')
print("STB", scope.read_stb())
scope.write("NOSUCH")
print("STB", scope.read_stb())
print("STB", scope.read_stb())
scope.close()
rm.close()
