# Sourced by scripts/sanitize.sh and scripts/fuzz.sh: configures the one clang build each kind of
# sanitizer uses, so that the AddressSanitizer tests and the fuzz targets share one build.
#   configure_sanitized address|thread   sets BUILD and configures it
# -O1 keeps the instrumented code quick to build and to run; -g1 keeps the line tables that
# the sanitizers' reports need.
configure_sanitized() {
  local mode=$1 san extra=()
  if [ "$mode" = thread ]; then
    BUILD=build-tsan san=thread
  else
    BUILD=build-asan san=address,undefined
    extra=(-DQM_BUILD_FUZZ=ON)
  fi
  CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DQM_BUILD_UI=OFF -DQM_SANITIZE="$san" \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
    -DQM_WERROR="${QM_WERROR_FLAG:-OFF}" "${extra[@]}" >/dev/null
}
