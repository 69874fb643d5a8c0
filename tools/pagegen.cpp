// Entry point that does nothing and exits at once with status zero.
int main(){}
