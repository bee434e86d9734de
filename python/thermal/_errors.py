"""The exceptions of the thermal package."""


class InputError(ValueError):
    """Bad input: the mesh, the model or an argument value.

    ``str(error)`` is the command line's message without the program name,
    e.g. ``model.txt:3: unknown key 'dirichletVal'; did you mean
    'dirichletVals'?``. ``file`` is the file named (``"<model dict>"`` for a
    model given as a dict) or None, ``line`` its 1-based line (for a dict,
    the position of the key) or None when no line applies.
    """

    def __init__(self, message, file=None, line=None):
        super().__init__(message)
        self.file = file
        self.line = line


class SolveError(RuntimeError):
    """A solve that did not reach its tolerance (the command line's status 3).

    ``result`` is the partial :class:`thermal.Result`: every output time
    computed before the failing solve (for a transient run at least the
    initial field; for a steady run no field).
    """

    def __init__(self, message, result=None):
        super().__init__(message)
        self.result = result
