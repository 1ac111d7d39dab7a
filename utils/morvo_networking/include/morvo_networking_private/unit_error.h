#pragma once
// Errors named by the library's unit rather than by the source file: every
// source file that uses UNIT_ERR defines kErrorUnit, so the pieces of one
// unit spread over several files report one name.

#include "morvo_networking/err.h"

#define UNIT_ERR(err, code, ...) (err).setError((code), kErrorUnit, __LINE__, __VA_ARGS__)
