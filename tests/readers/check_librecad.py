"""Opens a DXF output of Clinaxis in LibreCAD and prints it to PDF, headless.

    check_librecad.py DXF FOLDER

Runs LibreCAD's converter (`xvfb-run -a librecad dxf2pdf -a -t FOLDER DXF`,
which writes FOLDER/<name of DXF>.pdf; its -o takes no file name) under a
time limit: LibreCAD waits for ever on a file it cannot read, so a run that
does not end is a failure. The converter must end with status 0 and say that
it printed the file, and the PDF must draw something: a content stream with at
least one path painted (an empty drawing gives none). Exit status 0 when all
holds; 1 with the reasons on standard error otherwise.
"""

import os
import re
import signal
import subprocess
import sys
import zlib

LIMIT_SECONDS = 60
# The operators that paint a path in a PDF content stream: stroke, fill, both.
PAINT = re.compile(rb"(?m)(?:^|\s)(?:S|s|f|f\*|F|B|B\*|b|b\*)\s*$")


def painted_paths(pdf):
    """The paths painted in the PDF's content streams, Flate-compressed or not."""
    count = 0
    for stream in re.finditer(rb"stream\r?\n(.*?)\r?\nendstream", pdf, re.S):
        data = stream.group(1)
        try:
            data = zlib.decompress(data)
        except zlib.error:
            pass
        count += len(PAINT.findall(data))
    return count


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    dxf, folder = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    os.makedirs(folder, exist_ok=True)
    pdf = os.path.join(folder, os.path.splitext(os.path.basename(dxf))[0] + ".pdf")
    if os.path.exists(pdf):
        os.remove(pdf)
    command = ["xvfb-run", "-a", "librecad", "dxf2pdf", "-a", "-t", folder, dxf]
    # A session of its own, so that on time-out the X server and LibreCAD go together.
    run = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True,
                           cwd=folder)
    try:
        said, _ = run.communicate(timeout=LIMIT_SECONDS)
    except subprocess.TimeoutExpired:
        os.killpg(run.pid, signal.SIGKILL)
        run.communicate()
        print(f"{dxf}: LibreCAD did not end within {LIMIT_SECONDS} s (it waits so on a file it cannot read)",
              file=sys.stderr)
        return 1
    said = said.decode("utf-8", "replace")
    failures = []
    if run.returncode != 0:
        failures.append(f"LibreCAD ended with status {run.returncode}")
    if not re.search(r"Printing .* DONE", said):
        failures.append("LibreCAD does not say that it printed the file")
    if not os.path.exists(pdf):
        failures.append("no PDF written")
    else:
        with open(pdf, "rb") as f:
            data = f.read()
        if not data.startswith(b"%PDF"):
            failures.append("the PDF written is not a PDF")
        elif painted_paths(data) == 0:
            failures.append("the PDF draws nothing")
    if failures:
        for failure in failures:
            print(f"{dxf}: {failure}", file=sys.stderr)
        print(said, file=sys.stderr)
        return 1
    print(f"{dxf}: LibreCAD prints it, {painted_paths(data)} paths painted in {os.path.basename(pdf)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
