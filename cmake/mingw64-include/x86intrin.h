/* Stands in for the compiler's <x86intrin.h> in the x86_64 Windows test
   build (cmake/mingw-x86_64.cmake). mingw-w64's <winnt.h> includes
   <x86intrin.h> on x86_64, and with it every instruction-set extension's
   intrinsics (AVX-512 and the rest): about half of what a Windows source
   parses. <windows.h> itself uses only the general-purpose and SSE2 ones,
   which this gives; a source that wants more includes <immintrin.h>. The
   code compiled is the same either way; the i686 build does not include
   the header there. */
#ifndef HRL_X86INTRIN_H
#define HRL_X86INTRIN_H
#include <x86gprintrin.h>
#include <emmintrin.h>
#endif
