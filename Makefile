# The commands of the README: `make run`, `make test` and `make test-sanitize`. Every step installs what
# it lacks.
.PHONY: run test setup page native check test-native test-page test-e2e test-sanitize bench clean

BUILD_DIR ?= out
SANITIZE_DIR ?= out-sanitize
HALVIX := $(BUILD_DIR)/halvix

run: setup page native
	$(HALVIX) --demo

test: setup page native check test-native test-page test-e2e

setup:
	@scripts/setup.sh

page:
	npm run --silent build

native:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD_DIR)

check:
	git ls-files -co --exclude-standard 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'bench/*.cpp' \
		| xargs -r clang-format --dry-run --Werror
	npx prettier --check --log-level warn .
	npx svelte-kit sync && npx svelte-check --fail-on-warnings --threshold warning --output human

# The socket tests fail, rather than skip, where the run may not create network namespaces.
test-native:
	cd $(BUILD_DIR) && HALVIX_REQUIRE_NAMESPACES=1 ctest --output-on-failure -j4

# The native suites built with AddressSanitizer and UndefinedBehaviorSanitizer in a folder of their
# own; a finding fails its test. Not part of `make test`: a build of its own, and slower runs.
test-sanitize: setup page
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVIX_SANITIZE=ON >/dev/null
	cmake --build $(SANITIZE_DIR) --target halvix_tests halvix_smb_tests
	cd $(SANITIZE_DIR) && HALVIX_REQUIRE_NAMESPACES=1 \
		UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -j4

test-page:
	npx vitest run

# The harness's own tests first: they take seconds, and a fault in its waits would hold every file.
test-e2e:
	node --test tests/e2e/lib/*.test.mjs
	HALVIX_BINARY=$(abspath $(HALVIX)) tests/e2e/run.sh

bench: setup page native
	cmake --build $(BUILD_DIR) --target benchmarks
	tests/e2e/with-display.sh $(BUILD_DIR)/bench/ipc/halvix_ipc_bench
	HALVIX_BINARY=$(HALVIX) tests/e2e/with-display.sh node bench/ipc/run.mjs
	tests/e2e/with-display.sh node bench/http/run.mjs
	HALVIX_BINARY=$(HALVIX) tests/e2e/with-display.sh node bench/search/run.mjs
	tests/e2e/with-display.sh node bench/db/run.mjs
	HALVIX_BINARY=$(HALVIX) tests/e2e/with-display.sh node bench/tags/run.mjs
	HALVIX_BINARY=$(HALVIX) tests/e2e/with-display.sh node bench/ingest/run.mjs
	HALVIX_BINARY=$(HALVIX) tests/e2e/with-display.sh node bench/ingest-sources/run.mjs
	HALVIX_BINARY=$(HALVIX) tests/e2e/with-display.sh node bench/startup/run.mjs
	HALVIX_BINARY=$(HALVIX) tests/e2e/with-display.sh node bench/rest/run.mjs
	HALVIX_BINARY=$(HALVIX) tests/e2e/with-display.sh node bench/upnp/run.mjs
	HALVIX_BINARY=$(HALVIX) tests/e2e/with-display.sh node bench/peer-put/run.mjs
	HALVIX_BINARY=$(HALVIX) tests/e2e/with-display.sh node bench/flood/run.mjs
	$(BUILD_DIR)/bench/scan/halvix_scan_bench
	$(BUILD_DIR)/bench/player/halvix_player_bench
	$(BUILD_DIR)/bench/smb/halvix_smb_bench
	HALVIX_BINARY=$(HALVIX) tests/e2e/with-display.sh node bench/h2-streams/run.mjs
	HALVIX_BINARY=$(HALVIX) tests/e2e/with-display.sh node bench/smb-loads/run.mjs

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) build .svelte-kit
