"""Whole files from Python against the navigate command: the Dataset is the
command's netCDF file as xarray reads it, the netCDF file is the command's
byte for byte, and geolocation at any angles agrees with it."""

import os
import shutil
import subprocess

import numpy as np
import pytest
import xarray as xr

import zuzivurez

TOOL = os.environ.get("ZZ_TOOL", "zuzivurez")


@pytest.fixture(scope="module")
def passes(tmp_path_factory):
    """One simulated pass in four folders, each with its own store."""
    root = tmp_path_factory.mktemp("passes")
    (root / "a").mkdir()
    zuzivurez.simulate(root / "a", duration=900, seed=5)
    for name in ("b", "c", "d"):
        shutil.copytree(root / "a", root / name)
    return root


def run_tool(folder, *args):
    subprocess.run([TOOL, "navigate", "frames.bin", "--params", ".", *args], cwd=folder,
                   check=True, stdout=subprocess.DEVNULL)


def test_dataset_is_the_netcdf_file_of_the_command(passes, monkeypatch, fixed_creation_time):
    run_tool(passes / "a", "--netcdf", "nav.nc", "--pixels", "48", "--half-swath", "40")
    monkeypatch.chdir(passes / "b")
    angles = zuzivurez.files._zuzivurez.even_scan_angles(48, 40.0)
    ds = zuzivurez.navigate("frames.bin", angles, params=".", elements=".", echo=False)
    with xr.open_dataset(passes / "a" / "nav.nc") as ref:
        xr.testing.assert_identical(ds, ref.load())
    assert ds["time"].dtype.kind == "M"
    assert ds.sizes == {"line": 1355, "pixel": 48, "xyz": 3}

    # The pixels of any scan angles from the blocks alone.
    blocks = np.fromfile(passes / "a" / "frames.navblk", dtype=zuzivurez.NAVBLK)
    pixels = zuzivurez.geolocate(blocks, [angles[0], angles[20]])
    np.testing.assert_array_equal(pixels["lat"][:, 1], ds["lat"].values[:, 20])
    np.testing.assert_array_equal(pixels["solar_zenith"][:, 0], ds["solar_zenith"].values[:, 0])
    assert pixels["pixel_flag"].shape == (1355, 2)


def test_geoid_dataset_is_the_commands_netcdf_file(passes, monkeypatch, fixed_creation_time):
    """On the geoid the Dataset has the command's heights and surface; a
    surface that cannot be opened says why."""
    run_tool(passes / "a", "--netcdf", "geoid.nc", "--pixels", "16", "--surface", "geoid")
    monkeypatch.chdir(passes / "b")
    angles = zuzivurez.files._zuzivurez.even_scan_angles(16, 45.0)
    ds = zuzivurez.navigate("frames.bin", angles, params=".", elements=".", echo=False,
                            surface="geoid")
    with xr.open_dataset(passes / "a" / "geoid.nc") as ref:
        xr.testing.assert_identical(ds, ref.load())
    assert ds.attrs["geolocation_surface"] == "geoid"
    assert ds.attrs["geolocation_geoid_grid"] == "egm96_15.gtx"
    # EGM96 lies between -107 m and +86 m.
    height = ds["height"].values
    assert -107.0 < np.nanmin(height) < np.nanmax(height) < 86.0
    blocks = np.fromfile(passes / "a" / "frames.navblk", dtype=zuzivurez.NAVBLK)
    pixels = zuzivurez.geolocate(blocks, angles[:3], surface="geoid")
    np.testing.assert_array_equal(pixels["height"], ds["height"].values[:, :3])
    with pytest.raises(zuzivurez.ZuzivurezError, match="absent.tif: no such file"):
        zuzivurez.geolocate(blocks, angles, surface="dem:absent.tif")


def test_netcdf_file_is_the_commands_byte_for_byte(passes, monkeypatch, fixed_creation_time):
    run_tool(passes / "d", "--netcdf", "full.nc")
    monkeypatch.chdir(passes / "c")
    summary = zuzivurez.navigate_to_netcdf("frames.bin", "full.nc", params=".", elements=".")
    assert (passes / "c" / "full.nc").read_bytes() == (passes / "d" / "full.nc").read_bytes()
    assert summary.lines == 1355
    assert summary.flagged == 0.0
    assert 0.0 < summary.fit_residual_km < 0.05


def test_failed_setup_raises_with_the_librarys_messages(passes, tmp_path):
    with pytest.raises(zuzivurez.SetupError) as failure:
        zuzivurez.navigate(passes / "a" / "frames.bin", params=passes / "a", elements=tmp_path,
                           echo=False)
    assert any("GET_ELEMENTS" in m for m in failure.value.messages)
    with pytest.raises(zuzivurez.ZuzivurezError, match="No such file"):
        zuzivurez.navigate(tmp_path / "absent.bin", params=passes / "a", echo=False)


def test_dataset_and_summary_say_how_the_orbit_was_determined(tmp_path, monkeypatch):
    zuzivurez.simulate(tmp_path, mode="lac", duration=300, altitude_km=800.0)
    monkeypatch.chdir(tmp_path)
    shutil.copy("elements.dat", "elements.orig")
    ds = zuzivurez.navigate("frames.bin", [0.0], params=".", elements=".", echo=False)
    assert ds.attrs["orbit_source"] == "fitted"
    assert ds.attrs["orbit_fixes_used"] == ds.attrs["orbit_gps_fixes"] == 301
    assert 0.005 < ds.attrs["orbit_residual_rms_m"] / 1000.0 < 0.05

    # The sample window of GPS position magnitudes refuses every fix at 800 km.
    text = open("orbctl.nl").read()
    open("orbctl.nl", "w").write(
        "\n".join("  pmaglm = 7070.0, 7110.0" if line.strip().startswith("pmaglm") else line
                  for line in text.splitlines()) + "\n")
    shutil.copy("elements.orig", "elements.dat")
    with pytest.warns(zuzivurez.OrbitWarning, match="set-up accepted none"):
        ds = zuzivurez.navigate("frames.bin", [0.0], params=".", elements=".", echo=False)
    assert ds.attrs["orbit_source"] == "stored elements without fit"
    assert "pmaglm" in ds.attrs["orbit_warning"]
    with pytest.warns(zuzivurez.OrbitWarning):
        summary = zuzivurez.navigate_to_netcdf("frames.bin", "nav.nc", params=".", elements=".")
    assert summary.orbit_source == "stored elements without fit"
    assert summary.fixes_used == 0
    assert np.isnan(summary.fit_residual_km)


def test_degraded_attitude_is_a_pixel_warning_that_keeps_the_angles(passes):
    blocks = np.fromfile(passes / "a" / "frames.navblk", dtype=zuzivurez.NAVBLK)[:3].copy()
    blocks["navflg"][1, zuzivurez.FLAG_ATTITUDE] = 1
    blocks["navflg"][2, zuzivurez.FLAG_DEGRADED] = 1
    pixels = zuzivurez.geolocate(blocks, [0.0])
    assert list(pixels["pixel_flag"][:, 0]) == [0, zuzivurez.PIXEL_ATTITUDE_DEGRADED,
                                                zuzivurez.PIXEL_ATTITUDE_DEGRADED]
    assert np.isfinite(pixels["lat"]).all() and np.isfinite(pixels["solar_zenith"]).all()


@pytest.mark.parametrize("call, error, message", [
    (lambda b: zuzivurez.geolocate(b, None), TypeError, "scan_angles"),
    (lambda b: zuzivurez.navigate("frames.bin", segment_lines=0), ValueError, "segment_lines"),
    (lambda b: zuzivurez.navigate("frames.bin", segment_lines=-5), ValueError, "segment_lines"),
    (lambda b: zuzivurez.navigate("frames.bin", segment_lines=zuzivurez.MAX_LINES + 1),
     ValueError, "segment_lines"),
    (lambda b: zuzivurez.navigate_to_netcdf("frames.bin", "x.nc", segment_lines=2.5),
     TypeError, "segment_lines"),
])
def test_requests_without_meaning_are_refused(call, error, message):
    blocks = np.zeros(2, dtype=zuzivurez.NAVBLK)
    with pytest.raises(error, match=message):
        call(blocks)


def test_command_netcdf_reads_as_cf_in_xarray(passes):
    """The command's file as a CF reader sees it: times decoded, the ground
    points and times as coordinates, variables found by standard name, flag
    values of the flag variable's own type."""
    run_tool(passes / "a", "--netcdf", "cf.nc", "--pixels", "8")
    with xr.open_dataset(passes / "a" / "cf.nc") as ds:
        assert ds["time"].dtype.kind == "M"
        assert {"time", "lat", "lon", "xyz_label"} <= set(ds.coords)
        assert set(ds["yaw"].coords) == {"time"}
        assert set(ds["solar_zenith"].coords) == {"time", "lat", "lon"}
        assert ds["sc_position"].coords["xyz_label"].values.tolist() == ["x", "y", "z"]
        by_standard_name = {v.attrs["standard_name"]: name for name, v in ds.variables.items()
                            if "standard_name" in v.attrs}
        assert by_standard_name == {
            "time": "time", "latitude": "lat", "longitude": "lon",
            "sensor_zenith_angle": "sensor_zenith", "sensor_azimuth_angle": "sensor_azimuth",
            "solar_zenith_angle": "solar_zenith", "solar_azimuth_angle": "solar_azimuth",
            "height_above_reference_ellipsoid": "height"}
        # On the ellipsoid, the default, every ground point's height is 0.
        assert ds.attrs["geolocation_surface"] == "ellipsoid"
        assert float(np.nanmax(np.abs(ds["height"].values))) == 0.0
        for name in ds.variables:
            attrs = ds[name].attrs
            for key in ("flag_values", "flag_masks"):
                if key in attrs:
                    assert np.asarray(attrs[key]).dtype == ds[name].dtype == np.uint8, name
                    assert len(attrs[key]) == len(attrs["flag_meanings"].split()), name
        # To the millisecond.
        for key, when in (("time_coverage_start", ds["time"].values[0]),
                          ("time_coverage_end", ds["time"].values[-1])):
            written = np.datetime64(ds.attrs[key].rstrip("Z"))
            assert abs(written - when) <= np.timedelta64(500, "us"), key
        for key in ("history", "date_created", "platform", "instrument", "processing_level",
                    "orbit_source"):
            assert ds.attrs[key], key
        assert ds["lat"].encoding["chunksizes"] == (512, 8)
        assert ds["lat"].encoding["zlib"] and ds["lat"].encoding["shuffle"]


@pytest.mark.parametrize("duration, pixels", [(60, 1), (100, 3)])
def test_short_files_read_back_as_navigated(tmp_path, monkeypatch, fixed_creation_time,
                                            duration, pixels):
    """Files of fewer lines than a chunk, or a few more, and of one pixel:
    the chunks read back hold the values navigation made."""
    zuzivurez.simulate(tmp_path, mode="lac", duration=duration, seed=3)
    monkeypatch.chdir(tmp_path)
    shutil.copy("elements.dat", "elements.orig")
    angles = zuzivurez.files._zuzivurez.even_scan_angles(pixels, 30.0)
    zuzivurez.navigate_to_netcdf("frames.bin", "nav.nc", params=".", elements=".",
                                 scan_angles=angles)
    shutil.copy("elements.orig", "elements.dat")
    ds = zuzivurez.navigate("frames.bin", angles, params=".", elements=".", echo=False)
    with xr.open_dataset("nav.nc") as written:
        xr.testing.assert_identical(ds, written.load())
    assert ds.sizes["pixel"] == pixels
    assert ds.sizes["line"] in range(300, 700)


def test_a_folder_of_any_length_and_an_output_over_an_input(tmp_path):
    folder = tmp_path / ("f" * 200)
    folder.mkdir()
    zuzivurez.simulate(folder, mode="lac", duration=60)
    frames = folder / "frames.bin"
    summary = zuzivurez.navigate_to_netcdf(frames, folder / "nav.nc", params=folder,
                                           elements=folder)
    assert summary.lines == 361 and summary.flagged == 0.0
    assert not any("FILENV" in m for m in summary.messages)
    with xr.open_dataset(folder / "nav.nc") as ds:
        assert ds.sizes["line"] == 361
    ds = zuzivurez.navigate(frames, [0.0], params=folder, elements=folder, echo=False)
    assert int(ds["flag_navigation_failed"].sum()) == 0

    # The frames and the store, however named, are never written over.
    before = {p.name: p.read_bytes() for p in folder.iterdir()}
    os.link(folder / "elements.dat", tmp_path / "store.nc")
    for out in (frames, tmp_path / "store.nc", folder / ".." / folder.name / "navctl.dat"):
        with pytest.raises(zuzivurez.ZuzivurezError, match="is the input"):
            zuzivurez.navigate_to_netcdf(frames, out, params=folder, elements=folder)
    assert {p.name: p.read_bytes() for p in folder.iterdir()} == before
