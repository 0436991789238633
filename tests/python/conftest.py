def pytest_addoption(parser):
    parser.addoption(
        "--record-golden",
        action="store_true",
        help="rewrite tests/data/golden/ from this build instead of checking against it",
    )
