// The 2.0 unpacker on hand-made streams, and the multimedia predictor.
#include <gtest/gtest.h>

#include "rar/rar_unpack.h"
#include "tests/rar/rar_fixture.h"
