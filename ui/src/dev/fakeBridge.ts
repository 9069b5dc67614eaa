export function installFakeBridgeIfMissing(): void {}
