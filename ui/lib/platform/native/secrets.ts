// The desktop's secret store, by key. A failure of the store rejects: there is no other place
// a secret could go.
import { invoke } from './invoke';

/** The stored text, or null when the key holds none. */
export function getSecret(key: string): Promise<string | null> {
	return invoke<string | null>('plugin:secrets|get', { key });
}

export async function setSecret(key: string, value: string): Promise<void> {
	await invoke('plugin:secrets|set', { key, value });
}

export async function deleteSecret(key: string): Promise<void> {
	await invoke('plugin:secrets|delete', { key });
}
