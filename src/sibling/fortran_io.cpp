#include "sibling/fortran_io.h"
