// Start-up: banner, database, engine, routes, listen.
int main() { return 0; }
