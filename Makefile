# The two everyday commands: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: run test deps configure build stack-up stack-down clean fuzz install uninstall screenshots package

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

run: build
	@bash scripts/run.sh $(BUILD_DIR)

stack-up: build
	@bash scripts/stack.sh up $(BUILD_DIR)

screenshots: build
	@bash scripts/screenshots.sh $(BUILD_DIR)

stack-down:
	@bash scripts/stack.sh down $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)

install: build
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --install $(BUILD_DIR)

# Debian packages corvane_*.deb and corvane-server_*.deb in $(BUILD_DIR)/packages/.
package: build
	@cd $(BUILD_DIR) && cpack --config CPackConfig.cmake -B packages >/dev/null
	@ls $(BUILD_DIR)/packages/*.deb

uninstall:
	@test -f $(BUILD_DIR)/install_manifest.txt || { echo "Nothing installed from $(BUILD_DIR)."; exit 1; }
	@xargs -d '\n' rm -fv < $(BUILD_DIR)/install_manifest.txt

# Fuzzes corvane-server's REST query grammar and JSON entry point with libFuzzer (clang and
# libclang-rt-14-dev, not needed otherwise), each for FUZZ_SECONDS; findings land in FUZZ_DIR.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_TARGETS = fuzz_rest_query fuzz_json_body
fuzz:
	@command -v clang++ >/dev/null && ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || \
	  { echo "make fuzz needs clang with libFuzzer: sudo apt-get install clang libclang-rt-14-dev"; exit 1; }
	@CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCORVANE_BUILD_APP=OFF -DCORVANE_BUILD_SUPA=OFF -DCORVANE_BUILD_DB=OFF -DCORVANE_BUILD_BENCH=OFF \
	  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fsanitize=fuzzer-no-link" >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target $(FUZZ_TARGETS)
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$t $(FUZZ_DIR)/findings/$$t; \
	  echo "fuzzing $$t for $(FUZZ_SECONDS) s"; \
	  $(FUZZ_DIR)/server/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -max_len=65536 -timeout=10 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_DIR)/findings/$$t/ $(FUZZ_DIR)/corpus/$$t server/fuzz/seeds/$$t || exit 1; \
	done
