/*
 * Runs the path-existence test and turns a runtime_error into a result marked unknown that carries
 * the widened error text, instead of letting it propagate.
 */
#include "inspect/existence.h"

#include <stdexcept>

#include "app/core/wide.h"
#include "platform/files.h"

Existence TestExistence(const std::wstring& path) {
  try {
    return {true, platform::PathExists(path), L""};
  } catch (const std::runtime_error& error) {
    return {false, false, WidenBytes(error.what())};
  }
}
