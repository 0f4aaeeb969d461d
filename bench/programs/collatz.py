def main():
    steps = 0
    for n in range(2, 100000):
        m = n
        while m > 1:
            if m & 1 == 0:
                m = m // 2
            else:
                m = 3 * m + 1
            steps = steps + 1
    print(steps)

main()
