"""The harness that the scripts and the tests share, imported as `lib` with
scripts/ on the path: a script there has it, and CTest sets PYTHONPATH for
the test drivers. session starts and ends programs (session.sh is its side
for the shell), ps2 writes the mice's packets, xclient is an X client
(windows, pixels, XTest input), crosshairs drives kestrapod-crosshairs."""
import os

SCRIPTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Every Wine program starts through it.
WINE_RUN = os.path.join(SCRIPTS, "wine-run")
WITH_XORG_MICE = os.path.join(SCRIPTS, "with-xorg-mice")
