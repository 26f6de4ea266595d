// Simulated board.
