// The page side of the native folder commands: granting a local folder to the file scope.
import { invoke } from './native';

/** Resolves once the folder and everything below it are readable through the file scope. */
export async function allowFolder({ path }: { path: string }): Promise<null> {
	return invoke<null>('allow_folder', { path });
}
