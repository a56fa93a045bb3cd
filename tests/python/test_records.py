"""The structured dtypes lay every record out as the C header does."""

import numpy as np
import pytest

import zuzivurez
from zuzivurez import _zuzivurez


@pytest.mark.parametrize("name", sorted(zuzivurez.DTYPES))
def test_dtype_matches_the_c_layout(name):
    size, offsets = _zuzivurez.layout()[name]
    dtype = zuzivurez.DTYPES[name]
    assert dtype.itemsize == size
    assert set(dtype.names) == set(offsets)
    for member, offset in offsets.items():
        assert dtype.fields[member][1] == offset, member
    # Members end where the next begins: no member is shorter than in C.
    ends = sorted((dtype.fields[m][1], dtype.fields[m][1] + dtype.fields[m][0].itemsize)
                  for m in dtype.names)
    for (_, end), (start, _) in zip(ends, ends[1:]):
        assert end <= start
    assert ends[-1][1] <= size


def test_record_files_load_as_arrays(tmp_path):
    frames = np.zeros(3, dtype=zuzivurez.NAVINPUT)
    frames["msec"] = [1000, 2000, 3000]
    frames["insana"][1, 4, 21] = 2.5
    path = tmp_path / "frames.bin"
    frames.tofile(path)
    raw = path.read_bytes()
    assert len(raw) == 3 * 1208
    # Third frame's time tag at byte 12, second frame's sample 5 value 22.
    assert np.frombuffer(raw, np.int32, 1, 2 * 1208 + 12)[0] == 3000
    assert np.frombuffer(raw, np.float32, 1, 1208 + 216 + 160 * 4 + 84)[0] == 2.5
    np.testing.assert_array_equal(np.fromfile(path, dtype=zuzivurez.NAVINPUT), frames)
