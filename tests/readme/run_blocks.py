#!/usr/bin/python3
r"""Runs the README's shell blocks in order, as a reader types them, on a fresh clone.

    run_blocks.py CHECKOUT SCRATCH [--run-installs]

Clones CHECKOUT (what it has committed) into SCRATCH/clinaxis, SCRATCH made empty first, and
runs every ```sh block of the clone's README.md in order in one bash started in the clone, so
that a block's folder and variables carry over to the next, as in a reader's terminal. HOME and
TMPDIR are folders of SCRATCH, so the blocks' ~/clinaxis-session and scratch folders are too,
and standard input is /dev/null. Each command's exit status is checked, a command in a block
being the lines bash reads as one (a line ending in a backslash, a here-document).

Three lines are not typed as they stand:
- the command that builds and starts the program gets the answers of the isometric picture and
  Enter at the prompt for a drawing on its standard input;
- the command that builds and runs every test is not run: it runs the suite this check belongs
  to, and continuous integration runs it;
- the install line (apt-get) is checked: every package it names is installed, as this check is
  registered only where they are. With --run-installs it is run as it stands (on a machine made
  fresh by hiding the packages installed since its image).

The README opens with these two commands, the run command first, as its first block.

After the blocks, every picture that the README shows from docs/images must have been made by
a block, under the same name, somewhere under SCRATCH, and show what the committed one shows:
a PNG the same size, with at most 2 % of the pixels inked in either differing; an SVG the same
bytes. So a picture under a title it does not show (a construction of another run, a drawing
of another picture) fails.

Exit status 0 when every check holds; SCRATCH is then removed.
"""

import os
import re
import shutil
import subprocess
import sys

RUN_COMMAND = ('cmake -S . -B build && cmake --build build -j4 --target clinaxis && '
               'program=$PWD/build/clinaxis && (cd "$(mktemp -d)" && pwd && "$program")')
TEST_COMMAND = ('cmake -S . -B build && cmake --build build -j4 && '
                'ctest --test-dir build -j4 --output-on-failure')
# The isometric picture, then Enter at the prompt for a drawing: the dialogue ends.
RUN_ANSWERS = "120\n120\n1\n1\n1\nN\n\n"
INSTALL = re.compile(r"^(?:sudo )?apt-get update && (?:sudo )?apt-get install (.*)$")
IMAGE = re.compile(r"\]\((docs/images/[^)\s]+)\)")
# A pixel differs when a channel differs by more than this, out of 255.
PIXEL_TOLERANCE = 48
# At most this share of the pixels that either picture inks may differ.
INK_SHARE = 0.02

failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message, flush=True)


def shell_blocks(readme):
    """The README's ```sh blocks: (the line number of their first line, their lines)."""
    blocks, current, start = [], None, 0
    for number, line in enumerate(readme.split("\n"), 1):
        if current is None:
            if line.strip() == "```sh":
                current, start = [], number + 1
        elif line.strip() == "```":
            blocks.append((start, current))
            current = None
        else:
            current.append(line)
    if current is not None:
        fail(f"README line {start - 1}: a ```sh block is not closed")
    return blocks


def commands(start, lines):
    """A block's lines grouped into the commands bash reads: (README line, text)."""
    grouped, current, first = [], [], 0
    for offset, line in enumerate(lines):
        if not current and (not line.strip() or line.lstrip().startswith("#")):
            continue
        if not current:
            first = start + offset
        current.append(line)
        if line.endswith("\\"):
            continue
        text = "\n".join(current)
        check = subprocess.run(["bash", "-n", "-c", text], capture_output=True, text=True)
        if check.returncode == 0 and "here-document" not in check.stderr:
            grouped.append((first, text))
            current = []
    if current:
        fail(f"README line {first}: the block ends inside a command")
    return grouped


def installed(package):
    status = subprocess.run(["dpkg-query", "-W", "-f", "${Status}", package],
                            capture_output=True, text=True)
    return status.returncode == 0 and status.stdout.endswith(" installed")


def script_of(blocks, answers, run_installs):
    """One bash script that types the blocks' commands in order and checks each one."""
    out = ["exec </dev/null"]
    for number, (start, lines) in enumerate(blocks, 1):
        for line, text in commands(start, lines):
            out.append(f"printf '\\n$ %s\\n' {quote(text.splitlines()[0])}")
            install = INSTALL.match(text)
            if text == TEST_COMMAND:
                out.append("echo '(the test command: not run here, it runs the suite this check is part of)'")
                continue
            if install and not run_installs:
                packages = [word for word in install.group(1).split() if not word.startswith("-")]
                missing = [package for package in packages if not installed(package)]
                if missing:
                    fail(f"README line {line}: the install line's {' '.join(missing)} is not installed")
                out.append(f"echo '(the install line: {len(packages)} packages installed)'")
                continue
            redirect = f" < {quote(answers)}" if text == RUN_COMMAND else ""
            out.append("{ " + text + "\n}" + redirect)
            out.append(f"status=$?; if [ $status -ne 0 ]; then "
                       f"echo 'README block {number}, line {line}: exit status '$status >&2; exit 1; fi")
    return "\n".join(out) + "\n"


def quote(text):
    return "'" + text.replace("'", "'\"'\"'") + "'"


def first_block_is_the_two_commands(blocks):
    if not blocks or [line for line in blocks[0][1] if line.strip()] != [RUN_COMMAND, TEST_COMMAND]:
        fail("the README's first shell block is not the run command and the test command, in this order "
             "(or they changed: this script knows them by their text)")


def made_files(scratch, clone):
    """Every file under SCRATCH but the clone's own docs/images and build: name -> newest path."""
    made = {}
    skip = {os.path.join(clone, "docs", "images"), os.path.join(clone, "build"), os.path.join(clone, ".git")}
    for folder, subfolders, files in os.walk(scratch):
        subfolders[:] = [name for name in subfolders if os.path.join(folder, name) not in skip]
        for name in files:
            path = os.path.join(folder, name)
            if name not in made or os.path.getmtime(path) > os.path.getmtime(made[name]):
                made[name] = path
    return made


def same_png(made, committed):
    """None when the two show the same, else why not."""
    from PIL import Image, ImageChops

    def flat(path):
        image = Image.open(path).convert("RGBA")
        white = Image.new("RGBA", image.size, (255, 255, 255, 255))
        return Image.alpha_composite(white, image).convert("RGB")

    def largest_channel(image):
        r, g, b = image.split()
        return ImageChops.lighter(ImageChops.lighter(r, g), b)

    def marked(image):
        return image.point(lambda v: 255 if v > PIXEL_TOLERANCE else 0).histogram()[255]

    a, b = flat(made), flat(committed)
    if a.size != b.size:
        return f"{a.size[0]} x {a.size[1]} pixels, the committed one {b.size[0]} x {b.size[1]}"
    # Ink: a pixel away from white in some channel, in either picture.
    differing = marked(largest_channel(ImageChops.difference(a, b)))
    inked = marked(ImageChops.lighter(largest_channel(ImageChops.invert(a)), largest_channel(ImageChops.invert(b))))
    if differing > INK_SHARE * max(inked, 1):
        return f"{differing} of the {inked} inked pixels differ"
    return None


def check_pictures(readme, scratch, clone):
    made = made_files(scratch, clone)
    for image in sorted(set(IMAGE.findall(readme))):
        name = os.path.basename(image)
        committed = os.path.join(clone, image)
        if not os.path.exists(committed):
            fail(f"the README shows {image}, which is not committed")
            continue
        if name not in made:
            fail(f"the README shows {image}, but no block makes {name}")
            continue
        if name.endswith(".png"):
            why = same_png(made[name], committed)
        else:
            with open(made[name], "rb") as a, open(committed, "rb") as b:
                why = None if a.read() == b.read() else "other bytes"
        if why:
            fail(f"{image} is not what its block makes ({made[name]}): {why}")
        else:
            print(f"{image}: as its block makes it")


def main(argv):
    arguments = [a for a in argv[1:] if not a.startswith("--")]
    run_installs = "--run-installs" in argv[1:]
    if len(arguments) != 2:
        sys.exit(__doc__)
    checkout, scratch = (os.path.abspath(a) for a in arguments)
    shutil.rmtree(scratch, ignore_errors=True)
    home, temporary, clone = (os.path.join(scratch, name) for name in ("home", "tmp", "clinaxis"))
    os.makedirs(home)
    os.makedirs(temporary)
    subprocess.run(["git", "clone", "--quiet", checkout, clone], check=True)
    changed = subprocess.run(["git", "-C", checkout, "status", "--porcelain", "--", "README.md", "docs", "tools"],
                             capture_output=True, text=True).stdout
    if changed.strip():
        print("Note: the checkout's README, docs or tools have changes not committed; the clone runs what is committed.")

    with open(os.path.join(clone, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    blocks = shell_blocks(readme)
    first_block_is_the_two_commands(blocks)
    answers = os.path.join(scratch, "answers.txt")
    with open(answers, "w") as f:
        f.write(RUN_ANSWERS)
    script = os.path.join(scratch, "blocks.sh")
    with open(script, "w") as f:
        f.write(script_of(blocks, answers, run_installs))

    environment = dict(os.environ, HOME=home, TMPDIR=temporary)
    environment.pop("CDPATH", None)
    ran = subprocess.run(["bash", script], cwd=clone, env=environment)
    if ran.returncode != 0:
        fail(f"the README's blocks stopped (bash's status {ran.returncode}); the commands are in {script}")
    else:
        print(f"\nThe README's {len(blocks)} shell blocks ran in order.")
        check_pictures(readme, scratch, clone)

    if failures:
        print(f"{len(failures)} check(s) failed; the clone and its outputs are kept in {scratch}")
        return 1
    shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
