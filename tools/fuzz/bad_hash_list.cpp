// The bad-hash list parser: the set must not depend on where the reads split the list.
#include "engine/hash_lists.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text = Bytes(data, size);
  const BadHashSet whole = ParseBadHashList(text);

  // The same list arriving in two pieces, split where its first byte says.
  BadHashSet pieces;
  HashListLines lines(64);
  const HashListLines::Visit add = [&](std::string_view line) { pieces.AddListLine(line); };
  const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
  lines.Add(text.substr(0, split), add);
  lines.Add(text.substr(split), add);
  lines.End(add);
  pieces.Finish();
  if (!(pieces == whole)) __builtin_trap();

  // An entry takes a line of 64 characters at least.
  if (whole.Size() > size / 64) __builtin_trap();
  return 0;
}
