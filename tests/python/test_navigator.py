"""The navigator from Python: failures as exceptions with the library's
messages, records as views without copies, a segment navigated in place."""

import threading

import numpy as np
import pytest

import zuzivurez

RADIUS_KM, SPEED_KMS = 7078.0, 7.5


def circular_orbit(orbit, year, day, first_sec, node_sec, entries):
    """A one-minute table of a circular polar orbit crossing the equator at
    longitude 0 at node_sec."""
    t = first_sec + 60.0 * np.arange(entries)
    u = (t - node_sec) * SPEED_KMS / RADIUS_KM
    orbit["iyorb"], orbit["idorb"], orbit["norb"] = year, day, entries
    orbit["orbtim"][:entries] = t
    orbit["orbpos"][:entries] = np.stack([RADIUS_KM * np.cos(u), 0 * u, -RADIUS_KM * np.sin(u)], 1)
    orbit["orbvel"][:entries] = np.stack([-SPEED_KMS * np.sin(u), 0 * u, -SPEED_KMS * np.cos(u)], 1)


def gac_frames(count, year=2004, day=100, first_ms=43_200_000):
    frames = np.zeros(count, dtype=zuzivurez.NAVINPUT)
    frames["mfword"] = 128
    frames["dtype"] = zuzivurez.records.DTYPE_GAC
    frames["iyear"], frames["iday"] = year, day
    frames["msec"] = first_ms + np.arange(count) * 3333 + np.arange(count) // 3
    frames["scana"][:, 6:9] = [0.1, -0.2, 0.05]
    return frames


def test_setup_failure_raises_with_the_library_message(tmp_path, capfd):
    nav = zuzivurez.Navigator(params=tmp_path, echo=False)
    with pytest.raises(zuzivurez.SetupError) as failure:
        nav.initnav(gac_frames(3))
    assert failure.value.status == -1
    assert failure.value.messages == [" READCTL: unable to open the file navctl.dat"]
    assert "READCTL: unable to open the file navctl.dat" in str(failure.value)
    assert capfd.readouterr().out == ""


def test_records_of_another_dtype_are_refused(tmp_path):
    nav = zuzivurez.Navigator(params=tmp_path, echo=False)
    with pytest.raises(TypeError):
        nav.initnav(np.zeros(3, dtype=zuzivurez.NAVBLK))


def test_segment_is_navigated_into_the_callers_blocks(params_dir, tmp_path, capfd):
    # The parameter files are read; the empty elements directory ends the
    # set-up, and the orbit table is then given by hand.
    nav = zuzivurez.Navigator(params=params_dir, elements=tmp_path / "none")
    with pytest.raises(zuzivurez.SetupError) as failure:
        nav.initnav(gac_frames(3))
    assert any("GET_ELEMENTS" in m for m in failure.value.messages)
    assert nav.control["attsel"] == 0
    assert nav.quality["iyrmin"] == 1997
    circular_orbit(nav.orbit, 2004, 100, 43_200_000 / 1000 - 600, 43_200_000 / 1000 + 30, 40)

    frames = gac_frames(40)
    blocks = np.zeros(zuzivurez.MAX_LINES, dtype=zuzivurez.NAVBLK)
    segment = nav.kivnav(frames, blocks=blocks)
    assert segment.nlines == 200
    assert np.shares_memory(segment.blocks, blocks)
    radius = np.linalg.norm(blocks["scpos"][:200].astype(np.float64), axis=1)
    np.testing.assert_allclose(radius, RADIUS_KM, rtol=1e-6)
    assert not blocks["navflg"][:200, zuzivurez.FLAG_NO_ORBIT].any()
    assert " KIVNAV: using S/C provided attitude" in nav.messages
    assert " KIVNAV: using S/C provided attitude\n" in capfd.readouterr().out
    # The node lies 30 s after the first tag, on the meridian of 0 degrees
    # turned by the earth's rotation since the table's time base.
    assert 43_200_000 < segment.tnode_ms < 43_200_000 + 60_000
    assert np.isfinite(segment.xnode)

    with pytest.raises(ValueError):
        nav.kivnav(frames, blocks=np.zeros(199, dtype=zuzivurez.NAVBLK))


def test_views_keep_the_navigator_alive(params_dir):
    control = zuzivurez.Navigator(params=params_dir, echo=False).control
    control["dbglvl"] = 3
    assert int(control["dbglvl"]) == 3


def test_navigators_on_threads_give_the_serial_result(params_dir, tmp_path):
    def run():
        nav = zuzivurez.Navigator(params=params_dir, elements=tmp_path / "none", echo=False)
        with pytest.raises(zuzivurez.SetupError):
            nav.initnav(gac_frames(3))
        circular_orbit(nav.orbit, 2004, 100, 43_200_000 / 1000 - 600, 43_200_000 / 1000 + 30, 40)
        return nav.kivnav(gac_frames(400)).blocks.tobytes()

    serial = run()
    results = [None] * 4

    def worker(k):
        results[k] = run()

    threads = [threading.Thread(target=worker, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(r == serial for r in results)
