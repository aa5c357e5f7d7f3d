// Tolvane Games: the desktop game collection. Start-up lives in the shell;
// this file only hands over to it.
int main() { return 0; }
