"""The package as Python's tools see it: its version, a wheel of this build
installed apart from the build tree, and an interpreter it was not built
for told so."""

import os
import pathlib
import re
import subprocess
import sys

import zuzivurez

from conftest import SOURCE_DIR

BUILD_DIR = pathlib.Path(os.environ.get("ZZ_BUILD_DIR", SOURCE_DIR / "build"))
VERSION = re.search(r"project\(zuzivurez VERSION ([0-9.]+)",
                    (SOURCE_DIR / "CMakeLists.txt").read_text()).group(1)


def test_wheel_of_the_build_installs_and_imports_apart_from_it(tmp_path):
    assert zuzivurez.__version__ == VERSION
    sys.path.insert(0, os.fspath(SOURCE_DIR / "python" / "packaging"))
    try:
        import zuzivurez_build
        name = zuzivurez_build.build_wheel(tmp_path, {"build-dir": os.fspath(BUILD_DIR),
                                                      "jobs": "1"})
    finally:
        sys.path.pop(0)
    assert name == (f"zuzivurez-{VERSION}-cp{sys.version_info[0]}{sys.version_info[1]}-"
                    f"cp{sys.version_info[0]}{sys.version_info[1]}-linux_x86_64.whl")
    target = tmp_path / "site"
    subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--no-index", "--no-deps",
                    "--target", target, tmp_path / name], check=True,
                   env={**os.environ, "PIP_NO_WARN_SCRIPT_LOCATION": "1",
                        "PIP_ROOT_USER_ACTION": "ignore"})
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = os.fspath(target)
    shown = subprocess.run(
        [sys.executable, "-c",
         "import importlib.metadata as m, zuzivurez as z; "
         "print(z.__version__, m.version('zuzivurez'), z.NAVBLK.itemsize, z.__file__)"],
        cwd=tmp_path, env=env, check=True, capture_output=True, text=True).stdout.split()
    assert shown[:3] == [VERSION, VERSION, "140"]
    assert shown[3].startswith(os.fspath(target))


def test_an_interpreter_without_numpy_is_told_which_one_the_package_is_for(tmp_path):
    # -S: without the site folders, where numpy is.
    run = subprocess.run([sys.executable, "-S", "-c", "import zuzivurez"], cwd=tmp_path,
                         capture_output=True, text=True)
    assert run.returncode != 0
    last = run.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError: zuzivurez ")
    assert f"was built for {zuzivurez._BUILT_FOR}" in last
    assert "cannot import numpy" in last
