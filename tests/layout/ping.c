/* One half of a pair of files that call each other: the loop that
 * no_call_loops.sh must find. */
int pong(int n);

int ping(int n)
{
    return n > 0 ? pong(n - 1) : 0;
}
