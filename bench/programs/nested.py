def main():
    s = 0
    for i in range(500):
        for j in range(200):
            for k in range(250):
                s = s + k - j
    print(s)

main()
