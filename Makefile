# SPDX-License-Identifier: Apache-2.0
# Thin wrapper over CMake. `make run` builds and starts the program, `make test` builds
# and runs every test (plus a sanitizer build). Both install missing system packages first.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)

STATIC_BUILD ?= build-static

.PHONY: deps configure build run test test-fast test-asan bench clean web web-serve static-batch package docs

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/bin/vellorin

# The page's tests need playwright-core from npm: fetched for the tests only, not for `make run`.
test: build
	@cmake --build $(BUILD) --target web_test_tools
	@bash scripts/run-tests.sh $(BUILD) $(ASAN_BUILD)

# The user guide, in build/docs (HTML, offline).
docs: build
	@cmake --build $(BUILD) --target docs

# The page, in build/web: a folder to put on any static web host.
web: configure
	@cmake --build $(BUILD) --target web -j $(JOBS)

# Serves build/web on loopback and prints its address; Ctrl-C ends it.
web-serve: web
	@node web/serve.mjs $(BUILD)/web

# vellorin-batch linked statically, for cluster nodes without its libraries:
# build-static/bin/vellorin-batch runs on any x86-64 Linux.
static-batch: deps
	@cmake -S . -B $(STATIC_BUILD) -DCMAKE_BUILD_TYPE=Release -DVELLORIN_STATIC_BATCH=ON -DVELLORIN_WINDOW=OFF -DVELLORIN_PYTHON=OFF \
	  -DVELLORIN_WEB=OFF -DVELLORIN_BENCHMARKS=OFF >/dev/null
	@cmake --build $(STATIC_BUILD) --target vellorin-batch -j $(JOBS)
	@echo "static runner: $(STATIC_BUILD)/bin/vellorin-batch"

# build/vellorin_<version>_amd64.deb (both programs, their manual pages, completion, desktop
# entry, icons, metainfo and the guide) and build/python3-vellorin_<version>_amd64.deb (the
# module for Debian's Python).
package: docs
	@cd $(BUILD) && cpack -G DEB >/dev/null && ls -1 $(CURDIR)/$(BUILD)/*vellorin_*_amd64.deb

bench: build
	@$(BUILD)/bin/core_bench

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(STATIC_BUILD) build-fuzz
