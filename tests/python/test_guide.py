"""Every command of the user guide, run as shown: the guide's sh blocks of
each docs/guide*.md in order, in one shell, in an empty directory, against
an installation of this build."""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

import pytest

from conftest import SOURCE_DIR

BUILD_DIR = pathlib.Path(os.environ.get("ZZ_BUILD_DIR", SOURCE_DIR / "build"))
GUIDES = sorted((SOURCE_DIR / "docs").glob("guide*.md"))
BLOCK = re.compile(r"^```sh\n(.*?)^```", re.S | re.M)


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    prefix = tmp_path_factory.mktemp("prefix")
    subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], check=True,
                   stdout=subprocess.DEVNULL)
    return prefix


@pytest.mark.parametrize("guide", GUIDES, ids=lambda p: p.name)
def test_every_command_of_the_guide_runs(guide, prefix, tmp_path):
    blocks = BLOCK.findall(guide.read_text())
    assert blocks, f"{guide.name} shows no commands"
    # python3 is the interpreter the package was built for, whatever else
    # comes first on PATH.
    shims = tmp_path / "shims"
    shims.mkdir()
    (shims / "python3").symlink_to(sys.executable)
    # Short: the quality-control file's name holds 80 characters.
    work = pathlib.Path(tempfile.mkdtemp(prefix="zzguide", dir="/tmp"))
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "NAVCTL", "NAVQC", "ORBCTL", "ELEMENTS", "NORAD")}
    env.update(PREFIX=str(prefix), PATH=f"{shims}:{env.get('PATH', '/usr/bin:/bin')}")
    script = "set -euo pipefail\n" + "\n".join(blocks)
    try:
        run = subprocess.run(["bash", "-c", script], cwd=work, env=env, capture_output=True,
                             text=True, timeout=300)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    assert run.returncode == 0, f"stdout:\n{run.stdout[-4000:]}\nstderr:\n{run.stderr[-4000:]}"
