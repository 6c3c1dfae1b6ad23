"""Failures of the generator and the exit code each one ends the run with."""

EXIT_OK = 0
EXIT_FAILURE = 1
EXIT_USAGE = 2
EXIT_DISC_REFUSED = 3


class GenerateError(Exception):
    """A failure that ends the run with a clear message."""

    exit_code = EXIT_FAILURE


class UsageError(GenerateError):
    """The command line or the configuration asks for something impossible."""

    exit_code = EXIT_USAGE


class DiscRefused(GenerateError):
    """The disc image cannot be read or is not the game's disc."""

    exit_code = EXIT_DISC_REFUSED


class UnknownInstruction(GenerateError):
    """A word in the code is no R3000 instruction this generator translates."""

    def __init__(self, address, word, reason="unknown instruction"):
        super().__init__(
            f"{reason} 0x{word:08X} at 0x{address:08X}")
        self.address = address
        self.word = word
        self.reason = reason
