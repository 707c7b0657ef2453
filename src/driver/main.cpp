void ProgramEntry();

int main() {
  ProgramEntry();
  return 0;
}
