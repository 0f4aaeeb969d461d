def main():
    a, b, c, d = "apple", "apricot", "banana", "apple"
    lt, eq = 0, 0
    for i in range(5000000):
        if a < b:
            lt = lt + 1
        if a == d:
            eq = eq + 1
        if c < a:
            lt = lt + 2
        a, b, c, d = b, c, d, a
    print(lt)
    print(eq)

main()
