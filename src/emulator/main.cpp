// zxorv: program entry. The start-up sequence lives in startup.cpp.
int zxorv_main(int argc, char** argv);

int main(int argc, char** argv) { return zxorv_main(argc, argv); }
