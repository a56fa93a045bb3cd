"""Build backend (PEP 517) of the Python package: the project's CMake
build makes the extension module and lays the package out as it installs
it, and this module packs that into a wheel, or the source tree into a
source distribution.  It needs only the standard library, CMake and the
project's build dependencies (scripts/deps.sh), as Debian packages no
backend that drives CMake.

Settings (pip's --config-settings / -C):
  build-dir=DIR    build in DIR: configured for this interpreter on first
                   use, reused after (default: a scratch folder)
  build-type=TYPE  CMAKE_BUILD_TYPE of a new build (default: Release)
  jobs=N           parallel build jobs (default: one per core)
"""

import base64
import hashlib
import os
import pathlib
import re
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import tomllib
import zipfile

ROOT = pathlib.Path(__file__).resolve().parents[2]


def _project():
    with open(ROOT / "pyproject.toml", "rb") as f:
        return tomllib.load(f)["project"]


def _version():
    """The project's version, as CMakeLists.txt declares it."""
    found = re.search(r"project\(zuzivurez VERSION ([0-9][0-9.]*)",
                      (ROOT / "CMakeLists.txt").read_text())
    if not found:
        raise RuntimeError("CMakeLists.txt declares no project version")
    return found.group(1)


def _metadata():
    project = _project()
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {_version()}",
             f"Summary: {project['description']}",
             f"Requires-Python: {project['requires-python']}"]
    lines += [f"Requires-Dist: {d}" for d in project.get("dependencies", [])]
    for extra, needs in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {d}; extra == "{extra}"' for d in needs]
    lines.append("Description-Content-Type: text/markdown")
    return "\n".join(lines) + "\n\n" + (ROOT / project["readme"]).read_text()


def _tag():
    """This interpreter's wheel tag: the extension is built for it alone."""
    python = f"cp{sys.version_info[0]}{sys.version_info[1]}"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{python}-{python}-{platform}"


def _built_package(settings, staging):
    """The package folder as CMake installs it under staging."""
    build = settings.get("build-dir")
    build = pathlib.Path(build).resolve() if build else staging / "build"
    if not (build / "CMakeCache.txt").exists():
        subprocess.run(["cmake", "-S", ROOT, "-B", build,
                        f"-DCMAKE_BUILD_TYPE={settings.get('build-type', 'Release')}",
                        "-DZZ_BUILD_PYTHON=ON", "-DZZ_BUILD_TESTS=OFF", "-DZZ_BUILD_BENCH=OFF",
                        f"-DZZ_PYTHON={sys.executable}"], check=True)
    subprocess.run(["cmake", "--build", build, "--target", "zz_python_module", "--parallel",
                    str(settings.get("jobs", os.cpu_count() or 1))], check=True)
    prefix = staging / "prefix"
    subprocess.run(["cmake", "--install", build, "--component", "python", "--prefix", prefix],
                   check=True, stdout=subprocess.DEVNULL)
    package = next(prefix.rglob("zuzivurez/__init__.py")).parent
    suffix = sysconfig.get_config_var("EXT_SUFFIX")
    if not (package / f"_zuzivurez{suffix}").exists():
        raise RuntimeError(f"{build} builds the extension for another interpreter than "
                           f"{sys.executable} (no _zuzivurez{suffix}): give another build-dir")
    return package


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def _wheel_text():
    return (f"Wheel-Version: 1.0\nGenerator: zuzivurez_build\nRoot-Is-Purelib: false\n"
            f"Tag: {_tag()}\n")


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    """The wheel's metadata without building it."""
    dist_info = pathlib.Path(metadata_directory) / f"zuzivurez-{_version()}.dist-info"
    dist_info.mkdir(parents=True, exist_ok=True)
    (dist_info / "METADATA").write_text(_metadata())
    (dist_info / "WHEEL").write_text(_wheel_text())
    return dist_info.name


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    version = _version()
    dist_info = f"zuzivurez-{version}.dist-info"
    name = f"zuzivurez-{version}-{_tag()}.whl"
    with tempfile.TemporaryDirectory(prefix="zuzivurez-wheel-") as staging:
        package = _built_package(config_settings or {}, pathlib.Path(staging))
        files = [(f"zuzivurez/{f.relative_to(package).as_posix()}", f.read_bytes())
                 for f in sorted(package.rglob("*"))
                 if f.is_file() and "__pycache__" not in f.parts]
        files.append((f"{dist_info}/METADATA", _metadata().encode()))
        files.append((f"{dist_info}/WHEEL", _wheel_text().encode()))
        record = [_record_line(n, data) for n, data in files] + [f"{dist_info}/RECORD,,"]
        files.append((f"{dist_info}/RECORD", ("\n".join(record) + "\n").encode()))
        with zipfile.ZipFile(pathlib.Path(wheel_directory) / name, "w",
                             zipfile.ZIP_DEFLATED) as wheel:
            for n, data in files:
                wheel.writestr(n, data)
    return name


def _source_files():
    """The tracked files of the source tree."""
    listed = subprocess.run(["git", "-C", ROOT, "ls-files", "-z"], capture_output=True)
    if listed.returncode != 0:
        raise RuntimeError("a source distribution is made from a git checkout")
    return [p for p in listed.stdout.decode().split("\0") if p and (ROOT / p).is_file()]


def build_sdist(sdist_directory, config_settings=None):
    base = f"zuzivurez-{_version()}"
    name = f"{base}.tar.gz"
    with tarfile.open(pathlib.Path(sdist_directory) / name, "w:gz") as sdist:
        for path in _source_files():
            sdist.add(ROOT / path, f"{base}/{path}", recursive=False)
        with tempfile.NamedTemporaryFile("w", suffix=".PKG-INFO", delete=False) as info:
            info.write(_metadata())
        try:
            sdist.add(info.name, f"{base}/PKG-INFO")
        finally:
            os.unlink(info.name)
    return name
