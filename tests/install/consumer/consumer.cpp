// A host on the C++ interface: answers the request on standard input on standard output.
#include <pindrel/clsCheckMa.h>

#include <iostream>
#include <iterator>
#include <string>

int main() {
  std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  pindrel::clsCheckMa service;
  service.Reply(text);
  std::cout << text;
  return 0;
}
