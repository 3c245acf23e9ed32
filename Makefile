# Quick start:
#   make demo    builds approxbench and runs a small benchmark on a generated sample text
#   make check   builds everything and runs every test
#   make bench   runs the default benchmark sweep (texts, CSV and plots in results/latest)

BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build demo check check-asan bench clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	tools/demo.sh $(BUILD)/approxbench

check: build
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)
	python3 -m unittest discover -s tools -p 'test_*.py'

check-asan:
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DAPPROXBENCH_SANITIZE=ON
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ctest --output-on-failure --no-tests=error -j $(JOBS)

bench: build
	tools/bench_default.sh $(BUILD)/approxbench

clean:
	rm -rf $(BUILD) $(BUILD)-asan
