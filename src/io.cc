#include "io.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "relacio.h"

namespace relalg {

namespace {

constexpr std::size_t kReadSize = 1 << 20;

bool IsDirectory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

}  // namespace

Input::Input(const std::string& path) {
  if (IsDirectory(path)) throw kCannotOpen;
  file_.reset(std::fopen(path.c_str(), "rb"));
  if (!file_) throw kCannotOpen;
  buffer_ = std::make_unique_for_overwrite<char[]>(kReadSize);
}

bool Input::Refill() {
  if (at_end_) return false;
  begin_ = 0;
  end_ = std::fread(buffer_.get(), 1, kReadSize, file_.get());
  if (end_ == 0) at_end_ = true;
  return end_ != 0;
}

void Input::Read(std::string& line, Status& status) {
  line.clear();
  for (;;) {
    if (begin_ == end_ && !Refill()) {
      status = Status::kEnd;
      break;
    }
    const char* start = buffer_.get() + begin_;
    const auto* feed =
        static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    if (feed != nullptr) {
      line.append(start, feed);
      begin_ += static_cast<std::size_t>(feed - start) + 1;
      status = Status::kMore;
      break;
    }
    line.append(start, end_ - begin_);
    begin_ = end_;
  }
  // Files written on Windows end their lines with a carriage return too.
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

Output::Output(const std::string& path) {
  if (IsDirectory(path)) throw kCannotOpen;
  file_.reset(std::fopen(path.c_str(), "wb"));
  if (!file_) throw kCannotOpen;
  // Unbuffered: each line goes to the file with its own write.
  std::setvbuf(file_.get(), nullptr, _IONBF, 0);
}

void Output::WriteLine(std::string_view text) {
  line_.assign(text);
  WriteBuffered();
}

void Output::WriteBuffered() {
  line_.push_back('\n');
  if (std::fwrite(line_.data(), 1, line_.size(), file_.get()) != line_.size()) {
    written_ = false;
  }
}

void Output::Hiext(std::string_view text) {
  WriteLine(text);
  WriteLine("");
}

void Output::Hiext(std::string_view name, const Relacio& relacio) {
  line_.assign(name);
  line_ += relacio.SchemaLine();
  WriteBuffered();
  for (int i = 0; i < relacio.Elemszam(); ++i) {
    line_.clear();
    relacio.AppendTupleLine(i, line_);
    WriteBuffered();
  }
  WriteLine("");
}

}  // namespace relalg
