// Program entry of corvane.
#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::printf("corvane: guest machine core under construction; no game runs yet\n");
    return 0;
}
