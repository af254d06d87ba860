/* exit_with STATUS [WORDS...]: says its words, with no newline after them as
   a program may end, and exits with STATUS, for the guest runner's own test
   of what it reports. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    for (int index = 2; index < argc; ++index) printf("%s%s", argv[index], index + 1 < argc ? " " : "");
    return argc > 1 ? atoi(argv[1]) : 0;
}
