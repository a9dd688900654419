# Sourced by the scripts that build or run one processor variant.
# Variants: x86-64-bmi2, x86-64-popcnt, x86-64 (x86) and aarch64.
X86_VARIANTS="x86-64-bmi2 x86-64-popcnt x86-64"

# The host's default variant, as the Makefile chooses it.
host_variant() {
  case $(uname -m) in
  aarch64 | arm64) echo aarch64 ;;
  *) echo x86-64-bmi2 ;;
  esac
}

# The build folder of a variant: build for the host's default, build-ARCH else.
variant_build() {
  if [ "$1" = "$(host_variant)" ]; then echo build; else echo "build-$1"; fi
}

# The program a build folder's binaries run under (a cross build's
# emulator; empty for a native build).
variant_runner() {
  sed -n 's/^TARVIK_EMULATOR:INTERNAL=//p' "$1/CMakeCache.txt" 2>/dev/null || true
}
