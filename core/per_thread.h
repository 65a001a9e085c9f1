// SPDX-License-Identifier: Apache-2.0
#pragma once

// Working memory kept from call to call, one copy per thread. A WebAssembly module built
// without threads has one thread and cannot hold thread-local storage: there it is kept once.
#if defined(__wasm__) && !defined(__wasm_atomics__)
#define VELLORIN_PER_THREAD static
#else
#define VELLORIN_PER_THREAD thread_local
#endif
