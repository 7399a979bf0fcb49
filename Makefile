# Entry points for a fresh Debian 12 machine: `make run` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CONFIG     ?= configs/zx48.cfg
PREFIX     ?= /usr/local
DESTDIR    ?=
PROGRAMS    = zxorv rlg tapemake unwave mkwave diskthaw
WEB_BUILD  ?= build-web
WEB_PORT   ?= 8000

.PHONY: all deps build run test test-release test-asan bench fuzz fuzz-corpus clean install uninstall web web-serve

all: build

deps:
	sh scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/src/emulator/zxorv -c $(CONFIG) -r

test: deps
	sh scripts/run-tests.sh

bench: build
	sh scripts/run-bench.sh $(BUILD)

# Installs into $(DESTDIR)$(PREFIX); uninstall removes what an install with
# the same PREFIX and DESTDIR puts there.
install: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	cmake -DPREFIX="$(PREFIX)" -DDESTDIR="$(DESTDIR)" -DSOURCE="$(CURDIR)" \
	      -DPROGRAMS="$(subst $() ,;,$(PROGRAMS))" -P scripts/uninstall.cmake

# The browser version: the site folder $(WEB_BUILD)/site, built with emcc.
web: deps
	sh scripts/build-web.sh $(WEB_BUILD)

# Serves the site on http://127.0.0.1:$(WEB_PORT)/ until interrupted.
web-serve: web
	/usr/bin/python3 -m http.server --bind 127.0.0.1 --directory $(WEB_BUILD)/site $(WEB_PORT)

# Every fuzz target for FUZZ_SECONDS (default 20) each, in parallel.
fuzz: deps
	sh scripts/run-fuzz.sh

# Rewrites the seed corpora in fuzz/corpus with the project's own writers.
fuzz-corpus: deps
	sh scripts/run-fuzz.sh --seeds

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WEB_BUILD) build-fuzz
